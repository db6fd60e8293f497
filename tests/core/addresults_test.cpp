// The installation's results in plain words: every refusal has its words,
// and only the one that names a compressor leaves a place for it.
#include "addresults.h"
#include "bmimages.h"

#include <cstring>
#include <gtest/gtest.h>

TEST(AddResults, EveryRefusalHasItsWordsAndItsNumber) {
    for (int code = bmimages::addNoDecompressor; code <= bmimages::addNoSpace; ++code) {
        SCOPED_TRACE(code);
        const char *text = addResultText(code);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(strstr(text, "%s") != nullptr, code == bmimages::addNoDecompressor);
    }
    EXPECT_EQ(addResultText(bmimages::addStarted), nullptr);
    EXPECT_EQ(addResultText(bmimages::addNoDecompressor - 1), nullptr);
    EXPECT_EQ(addResultCode(bmimages::addNotAnImage), "Error: -6");
}
