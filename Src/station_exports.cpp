// The table of station exports and the main loop's entry (the values' entries sit beside them).
#include "station_exports.h"

#include "main.h"

extern "C" const StationExport tipctl_export_main_loop_pass = {station_export_name::kMainLoopPass,
                                                               nullptr, mainLoopPass, 0};

extern "C" const StationExport* const tipctl_station_exports[7] = {
    &tipctl_export_iron_mode,      &tipctl_export_set_temperature, &tipctl_export_tip_reading,
    &tipctl_export_main_loop_pass, &tipctl_export_current_screen,  &tipctl_export_heater_fault,
    &tipctl_export_factory_profile};
