// Image names on both screens: a name written on a PC (UTF-8) and the same
// name written on the box (ISO 8859-1) are one picture on the TV and on the
// front display, drawn as the menu draws them.
#include "devicefixture.h"
#include "framebuffer.h"
#include "lcddisplay.h"

#include <memory>
#include <string>
#include <vector>

namespace {

struct Screens {
    std::string tv, lcd;
};

// One name on a screen and a display in memory, at the menu's places.
Screens drawName(const eString &name) {
    const uint32_t size = 720 * 576 * 2;
    std::unique_ptr<unsigned char[]> memory(new unsigned char[size]());
    FrameBuffer fb(memory.get(), size);
    CLCDDisplay lcd{CLCDDisplay::InMemory()};
    EXPECT_TRUE(fb.screen && lcd.available);
    if (!fb.screen || !lcd.available) return {};
    testing::internal::CaptureStdout();
    fb.SetMode(720, 576, 16);
    fb.drawString(name, 135, 248, 365, 0, 48, 255, 255, 255);
    lcd.drawString(name, 0, 3, 120, 1, 20, 1);
    lcd.update();
    testing::internal::GetCapturedStdout();
    return {std::string(reinterpret_cast<char *>(fb.screen), size),
            std::string(reinterpret_cast<char *>(lcd.pages), sizeof lcd.pages)};
}

class NamesTest : public DeviceTest {};

TEST_F(NamesTest, Utf8AndLatinOneNamesLookTheSameOnBothScreens) {
    const Screens blank = drawName("");
    const struct Case {
        const char *name;
        eString utf8, latin1;
    } cases[] = {
        {"e acute", "Caf\xC3\xA9", "Caf\xE9"},
        {"umlauts and sharp s", "M\xC3\xBCnchen \xC3\x84\xC3\x9F", "M\xFCnchen \xC4\xDF"},
        {"only accented letters", "\xC3\xA9\xC3\xA8\xC3\xAA", "\xE9\xE8\xEA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Screens fromPc = drawName(c.utf8), fromBox = drawName(c.latin1);
        EXPECT_NE(fromBox.tv, blank.tv);
        EXPECT_NE(fromBox.lcd, blank.lcd);
        EXPECT_TRUE(fromPc.tv == fromBox.tv) << "the TV differs";
        EXPECT_TRUE(fromPc.lcd == fromBox.lcd) << "the front display differs";
    }
    // A lone Latin-1 byte in a name that is otherwise UTF-8 leaves the whole
    // name Latin-1: its "\u00e9" shows as the two characters its bytes are there.
    const Screens mixed = drawName("\xC3\xA9 \xE9");
    const Screens asLatin1 = drawName("\xC3\x83\xC2\xA9 \xC3\xA9");
    EXPECT_TRUE(mixed.tv == asLatin1.tv);
    EXPECT_TRUE(mixed.lcd == asLatin1.lcd);
}

} // namespace
