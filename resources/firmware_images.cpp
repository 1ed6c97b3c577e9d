// Registers the embedded firmware images under their resource names.
#include <cstdint>

#include "Resources.h"

// Each begin and end pair bounds one embedded image; the pairs are registered below.
extern "C" const std::uint8_t tfm_firmware_migration_begin[];
extern "C" const std::uint8_t tfm_firmware_migration_end[];
extern "C" const std::uint8_t tfm_firmware_final_begin[];
extern "C" const std::uint8_t tfm_firmware_final_end[];

namespace {

// Registration runs while this flag is initialized; the names must stay equal to
// MigrationFirmwareResource and FinalFirmwareResource.
const bool registered = [] {
  tk::RegisterRawResource("7.16.1.16", {tfm_firmware_migration_begin,
                                        tfm_firmware_migration_end});
  tk::RegisterRawResource("7.16.8.40", {tfm_firmware_final_begin,
                                        tfm_firmware_final_end});
  return true;
}();

}  // namespace
