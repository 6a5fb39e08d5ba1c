// The simulated host as the start-up tests watch it: a platform environment that writes one
// timeline of what start-up does (hook registrations, code writes, thread starts, the console's
// lines), each entry with a snapshot of the plug-in's state at that moment, and a way to run a
// scenario in a child process so that process-wide state (the manager, the thread registry, the
// console list) starts fresh every time. The scratch folder and the console capture are the
// harness's.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/hooks.h"
#include "reserved/slot_manager.h"
#include "sim/harness/console_capture.h"
#include "sim/host/native_backend.h"

namespace startup_test {

namespace hooks = seatkeeper::hooks;
namespace sim = seatkeeper::sim;

// Non-zero while the harness itself works inside a call from the plug-in (the simulated hook
// library, the recording). An allocation made then is not the plug-in's.
inline thread_local int harnessDepth = 0;

struct HarnessScope {
    HarnessScope() { ++harnessDepth; }
    ~HarnessScope() { --harnessDepth; }
};

// One thing start-up did, with the plug-in's state when it happened.
struct TimelineEntry {
    std::string what;
    size_t consoleCommands;
    bool managerExists;
    int threadsStarted;
};

// The simulated platform, recording into the timeline. The registration entry points of the
// hook library are handed out as recording wrappers around the simulated ones.
class RecordingEnvironment : public sim::SimEnvironment {
  public:
    explicit RecordingEnvironment(sim::HostModel& model) : SimEnvironment(model) { active = this; }
    ~RecordingEnvironment() override { active = nullptr; }

    // Adds an entry, after the console's lines printed since the last one.
    void Note(std::string what) {
        HarnessScope scope;
        NoteConsole();
        Add(std::move(what));
    }

    // The lines printed on the console since the last entry, each as "stdout TEXT\n".
    void NoteConsole() {
        HarnessScope scope;
        if (console == nullptr) {
            return;
        }
        for (const std::string& line : console->Drain()) {
            Add("stdout " + line + "\n");
        }
    }

    // The entries whose text begins with prefix, in order.
    std::vector<std::string> Whats(const std::string& prefix = "") const {
        std::vector<std::string> whats;
        for (const TimelineEntry& entry : timeline) {
            if (entry.what.rfind(prefix, 0) == 0) {
                whats.push_back(entry.what);
            }
        }
        return whats;
    }

    bool WriteProcessMemory(seatkeeper::platform::ProcessHandle process, uint32_t address,
                            const void* data, size_t size) override {
        HarnessScope scope;
        Note("write " + sim::FormatHexAddress(address) + " " + std::to_string(size));
        return SimEnvironment::WriteProcessMemory(process, address, data, size);
    }

    // The simulated system records these calls; that memory is not the plug-in's.
    uint32_t GetCurrentProcessId() override {
        HarnessScope scope;
        return SimEnvironment::GetCurrentProcessId();
    }
    seatkeeper::platform::ProcessHandle OpenProcess(uint32_t access, bool inherit,
                                                    uint32_t processId) override {
        HarnessScope scope;
        return SimEnvironment::OpenProcess(access, inherit, processId);
    }
    bool CloseHandle(seatkeeper::platform::ProcessHandle handle) override {
        HarnessScope scope;
        return SimEnvironment::CloseHandle(handle);
    }
    // The system's event: its memory is the system's, as it is on Windows.
    seatkeeper::platform::EventHandle CreateEventW() override {
        HarnessScope scope;
        return SimEnvironment::CreateEventW();
    }

    void* GetProcAddress(seatkeeper::platform::LibraryHandle library, const char* name) override {
        void* found;
        {
            HarnessScope scope;
            found = SimEnvironment::GetProcAddress(library, name);
        }
        for (int entry = 0; entry < hooks::kEntryPointCount; ++entry) {
            if (found != nullptr && std::string(name) == hooks::kEntryPointNames[entry]) {
                simulated[entry] = found;
                if (void* wrapper = Wrapper(static_cast<hooks::EntryPoint>(entry))) {
                    return wrapper;
                }
            }
        }
        return found;
    }

    seatkeeper::platform::ThreadHandle CreateThread(
        seatkeeper::platform::ThreadFunction function) override {
        HarnessScope scope;
        Note("thread");
        return SimEnvironment::CreateThread(function);
    }

    std::vector<TimelineEntry> timeline;
    // The console's capture while a ConsoleRecorder lives.
    seatkeeper::harness::ConsoleCapture* console = nullptr;

    static inline RecordingEnvironment* active = nullptr;
    static inline void* simulated[hooks::kEntryPointCount] = {};

  private:
    void Add(std::string what) {
        timeline.push_back({std::move(what), Model().ConsoleCommandList().size(),
                            seatkeeper::reserved::GetSlotManager() != nullptr, ThreadsStarted()});
    }

    template <hooks::EntryPoint Entry>
    static void RegisterVoid(hooks::VoidCallback callback) {
        HarnessScope scope;
        active->Note(std::string("register ") + hooks::kEntryPointNames[Entry]);
        reinterpret_cast<hooks::RegisterVoidHookFn>(simulated[Entry])(callback);
    }
    static void RegisterSerialHash(hooks::SerialHashCallbackFn callback) {
        HarnessScope scope;
        active->Note(std::string("register ") +
                     hooks::kEntryPointNames[hooks::kRegisterSerialHashHook]);
        reinterpret_cast<hooks::RegisterSerialHashHookFn>(
            simulated[hooks::kRegisterSerialHashHook])(callback);
    }
    static void* Wrapper(hooks::EntryPoint entry) {
        switch (entry) {
            case hooks::kRegisterLoadLevelHook:
                return reinterpret_cast<void*>(&RegisterVoid<hooks::kRegisterLoadLevelHook>);
            case hooks::kRegisterFrameHook:
                return reinterpret_cast<void*>(&RegisterVoid<hooks::kRegisterFrameHook>);
            case hooks::kRegisterFDSStartUpHook:
                return reinterpret_cast<void*>(&RegisterVoid<hooks::kRegisterFDSStartUpHook>);
            case hooks::kRegisterSerialHashHook:
                return reinterpret_cast<void*>(&RegisterSerialHash);
            default:
                return nullptr;
        }
    }
};

// While it lives, the console is captured into a file of the current folder and its lines go
// into the timeline, each where it was printed among the other entries.
class ConsoleRecorder {
  public:
    explicit ConsoleRecorder(RecordingEnvironment& environment)
        : environment_(environment), capture_("console.txt") {
        environment_.console = &capture_;
    }
    ~ConsoleRecorder() {
        environment_.NoteConsole();
        environment_.console = nullptr;
    }
    ConsoleRecorder(const ConsoleRecorder&) = delete;
    ConsoleRecorder& operator=(const ConsoleRecorder&) = delete;

  private:
    RecordingEnvironment& environment_;
    seatkeeper::harness::ConsoleCapture capture_;
};

// The simulated host with the recording environment, installed for the plug-in while it lives.
class RecordingHost {
  public:
    RecordingHost() : environment_(model_) {
        sim::InstallHostModel(&model_);
        seatkeeper::platform::native::SetEnvironment(&environment_);
    }
    ~RecordingHost() {
        seatkeeper::platform::native::SetEnvironment(nullptr);
        sim::InstallHostModel(nullptr);
    }
    sim::HostModel& Model() { return model_; }
    RecordingEnvironment& Environment() { return environment_; }
    sim::SimulatedHookLibrary& Hooks() { return environment_.Hooks(); }

  private:
    sim::HostModel model_;
    RecordingEnvironment environment_;
};

// Runs scenario in a child process and answers the lines it produced; a child that does not end
// normally adds a last line saying how it ended.
inline std::vector<std::string> RunIsolated(
    const std::function<std::vector<std::string>()>& scenario) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return {"pipe failed"};
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string report;
        for (const std::string& line : scenario()) {
            report += line + '\n';
        }
        size_t written = 0;
        while (written < report.size()) {
            const ssize_t n = ::write(channel[1], report.data() + written, report.size() - written);
            if (n <= 0) {
                break;
            }
            written += static_cast<size_t>(n);
        }
        // No exit handlers: the plug-in's objects and its blocked resolver thread stay as they
        // are, as in the host process.
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0) {
        report.append(buffer, static_cast<size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(report.substr(start, end - start));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        lines.push_back("child ended abnormally, status " + std::to_string(status));
    }
    return lines;
}

}  // namespace startup_test
