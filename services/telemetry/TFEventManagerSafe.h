#pragma once

// The part of the event queue that the crash handler uses: the start network data (the head
// that every upload file and the crash report begin with) lives in
// "<cache>/TFEventManager/start network data.msgpack".

inline constexpr const char* kTFEventManagerFolder = "TFEventManager";
inline constexpr const char* kTFStartNetworkDataFileName = "start network data.msgpack";

// Copies the start network data file to the descriptor. Returns the bytes copied, or -1.
long tf_event_pack_network_start_data_safe(int fd, const char* cachePath);
