// Where the installation of the image "backup" works on the stick: the
// folders that the installation's tests prepare and look at.
#pragma once

#include <string>

namespace installfolders {

const std::string medium = "/var/mnt/usb";
const std::string fwpro = medium + "/fwpro";
const std::string target = fwpro + "/backup";
const std::string work = fwpro + "/.installing-image.backup";

} // namespace installfolders
