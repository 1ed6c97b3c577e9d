/*
 * Hands clipboard text reads and writes to the linked backend unchanged.
 */
#include "Clipboard.h"

#include "Backend.h"

namespace tk {

void SetClipboardText(const std::string& text) { backend::SetClipboardText(text); }
std::string ClipboardText() { return backend::ClipboardText(); }

}  // namespace tk
