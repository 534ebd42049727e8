#pragma once

// Once per process, before any thread of the stream or the webcams uses
// FFmpeg: its own log is silenced (it goes to the standard error and may
// name an ingest's address with its key) and its devices are registered.
void PrepareMediaLibraries();
