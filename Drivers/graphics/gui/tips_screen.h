// Tip management: the tips list and the tip editor (rename, add, delete).
#pragma once

#include "screen.h"

// Builds the tips list on `list` (screen_edit_iron_tips) and the tip editor on `editor`
// (screen_edit_tip_name); both screens are registered by the caller.
void tips_screens_setup(screen_t* list, screen_t* editor);
