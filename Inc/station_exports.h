// Values and entry points of the running firmware that the station's test equipment (the emulated
// chip) reads by name. Each entry sits in the file that owns the value, so the firmware can keep
// its variables private and rename them freely: a rename breaks the entry at compile time, not a
// tool at run time. The image keeps the table on purpose (the link makes it a root), so a tool
// finds it by one unmangled name and every entry by the name given here.
#pragma once

#include <cstddef>
#include <cstdint>

struct StationExport {
  const char* name;
  const volatile void* value;  // a variable the firmware keeps, or nullptr
  uint8_t (*entry)(void);      // an entry point, or nullptr
  uint32_t size;               // bytes of the variable (0 for an entry point)
};

// On the chip (32-bit pointers) an entry is four words, read in this order by the tools.
static_assert(sizeof(void*) != 4 ||
                  (offsetof(StationExport, value) == 4 && offsetof(StationExport, entry) == 8 &&
                   offsetof(StationExport, size) == 12 && sizeof(StationExport) == 16),
              "the tools read a station export as {name, value, entry, size} words");

// The names tools look entries up by.
namespace station_export_name {
inline constexpr char kIronMode[] = "iron_mode";              // iron_mode_t of the controller
inline constexpr char kSetTemperature[] = "set_temperature";  // active target in C
inline constexpr char kTipReading[] = "tip_reading";          // last compensated reading in C
inline constexpr char kMainLoopPass[] = "main_loop_pass";     // one pass of the main loop
inline constexpr char kCurrentScreen[] = "current_screen";    // screen_t* shown, null before start
inline constexpr char kHeaterFault[] = "heater_fault";        // heater_fault_t latched, 0 if none
inline constexpr char kFactoryProfile[] = "factory_profile";  // uint8_t: 1 or 2, a constant
}  // namespace station_export_name

extern "C" {
extern const StationExport tipctl_export_iron_mode;
extern const StationExport tipctl_export_set_temperature;
extern const StationExport tipctl_export_tip_reading;
extern const StationExport tipctl_export_main_loop_pass;
extern const StationExport tipctl_export_current_screen;
extern const StationExport tipctl_export_heater_fault;
extern const StationExport tipctl_export_factory_profile;
// Every entry above; its size in the image's symbol table gives the number of entries.
extern const StationExport* const tipctl_station_exports[7];
}

// An entry for a variable of the file that defines it.
#define STATION_EXPORT_VALUE(symbol, exportName, variable) \
  extern "C" const StationExport symbol = {(exportName), &(variable), nullptr, sizeof(variable)}
