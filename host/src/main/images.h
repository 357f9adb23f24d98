// Pasted images: a PNG body stored under the first free numbered name in a folder the page chooses.
#pragma once

#include <map>
#include <string>

#include "main/dispatcher.h"

namespace lorvex {

/// The percent-decoded text of one request header, or "" with `ok` false ("png_header").
bool read_image_header(const std::map<std::string, std::string>& headers, const std::string& name,
                       std::string& out);

/// Stores the raw PNG body as <dir>/<base>-NN.png (NN 01..99, each candidate created exclusively, links not
/// followed) and answers the file name.
Reply save_image(const Call& call);

/// $HOME/Lorvex/pict, or "unknown path".
Reply default_pict_dir();

}  // namespace lorvex
