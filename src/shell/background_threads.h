#pragma once
// The audio and video tick threads with their wake events: started during start-up, joined during
// the shutdown. User-interface thread only.

// Creates the two wake events and starts the audio and video tick threads; false (with everything
// created so far closed, and the failed call traced) when any of them is missing.
bool start_background_threads();

// Sets both quit flags, wakes both threads and waits for them to end (unbounded: both check their
// quit flag right after every wake, and nothing they do can block once no recording is active), then
// closes the handles and deletes the two locks.
void stop_background_threads();
