// The system clipboard's text.
#pragma once

#include <string>

namespace tk {

void SetClipboardText(const std::string& text);
std::string ClipboardText();

}  // namespace tk
