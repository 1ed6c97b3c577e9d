// Captions mark their accelerator key with "&" ("&Save log ..."); "&&" is a
// literal ampersand.
#pragma once

#include <string>
#include <string_view>

namespace tk {

// The caption as shown, without the marks.
std::string StripAccelerator(std::string_view caption);
// The accelerator character (as typed, lower-cased if ASCII), or 0.
char AcceleratorKey(std::string_view caption);
// The same caption with GTK's mnemonic marks ("_" for "&", "__" for "_").
std::string AcceleratorToMnemonic(std::string_view caption);

}  // namespace tk
