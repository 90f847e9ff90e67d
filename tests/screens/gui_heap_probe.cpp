// Counts the heap blocks that guiInit asks for, by kind, on the host: guiInit runs alone over a
// zeroed settings record (it only links screens, widgets, items and texts; nothing touches the
// board), and malloc and calloc are wrapped to record
// each request. tools/gui-heap.py turns the counts into
// the chip's bytes.
#include <cstdio>
#include <cstdlib>
#include <map>

#include "gui.h"
#include "iron.h"
#include "screen.h"
#include "settings.h"
#include "widgets.h"

static bool recording = false;
static std::map<size_t, int> requests;

// The compiler may turn a malloc followed by zeroing into calloc, so both are counted.
extern "C" void* __real_malloc(size_t size);
extern "C" void* __wrap_malloc(size_t size) {
  if (recording) requests[size]++;
  return __real_malloc(size);
}
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __wrap_calloc(size_t count, size_t size) {
  if (recording) requests[count * size]++;
  return __real_calloc(count, size);
}

int main() {
  recording = true;
  guiInit();
  recording = false;
  const std::pair<const char*, size_t> kinds[] = {
      {"screen_t", sizeof(screen_t)},
      {"widget_t", sizeof(widget_t)},
      {"comboBox_item_t", sizeof(comboBox_item_t)},
      {"setTemperatureReachedCallbackStruct_t", sizeof(setTemperatureReachedCallbackStruct_t)},
      {"tip_name_text", TIP_NAME_SIZE},
  };
  int unknown = 0;
  for (const auto& [size, count] : requests) {
    bool known = false;
    for (const auto& [name, kindSize] : kinds) {
      if (kindSize == size) {
        std::printf("%s %d\n", name, count);
        known = true;
      }
    }
    if (!known) {
      std::printf("unknown_%zu %d\n", size, count);
      unknown++;
    }
  }
  return unknown == 0 ? 0 : 1;
}
