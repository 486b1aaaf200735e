#pragma once
// Loads the system's font configuration on a thread of its own while the toolkit starts. Reading
// its files is the longest single step before the first frame (about 3 ms); the toolkit would
// otherwise do it on the user-interface thread when the main window asks for its font.

#include <thread>

namespace corvane {

class FontConfigWarmUp {
public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

    // Waits for the load to end. Called before the first window is built: a second load begun
    // while this one runs would not wait for it but read every file again.
    void Wait();

private:
    std::thread thread_;
};

}  // namespace corvane
