// The firmware's host build is compiled with -finstrument-functions, whose hooks are also given
// the caller's address. Emscripten finds it from a JavaScript stack trace, at every call and only
// with its offset converter; the station's hook (sim/station/firmware_work.cpp) never reads it.
mergeInto(LibraryManager.library, {
  emscripten_return_address: function(level) { return 0; },
});
