/*
 * Puts one join question to the plug-in's own handlers on a simulated host and reads the answer
 * from the host calls they make. The constructor enters a scratch directory, writes the list there
 * and installs this object's SlotManager; Load then runs the plug-in's loader, and Join drives the
 * handlers and sorts the recorded calls into a decision. Load has to come before Join, whose
 * lookup reads the manager. The current directory, ServerReady, the installed manager and standard
 * output belong to the whole process, so two of these objects must not be alive at once.
 */
#include "tools/nickscheck/plugin_run.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "admission/admission.h"
#include "host/hooks.h"
#include "host/patches.h"
#include "reserved/nick_list.h"

namespace seatkeeper::nickscheck {

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
int Dup(int fd) {
    return _dup(fd);
}
int Dup2(int from, int to) {
    return _dup2(from, to);
}
int Close(int fd) {
    return _close(fd);
}
int OpenForWriting(const char* path) {
    return _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
}
#else
int Dup(int fd) {
    return dup(fd);
}
int Dup2(int from, int to) {
    return dup2(from, to);
}
int Close(int fd) {
    return close(fd);
}
int OpenForWriting(const char* path) {
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
}
#endif

// While it lives, what the plug-in prints on the console (standard output) goes to a file, from
// which Drain takes the finished lines in order.
class ConsoleCapture {
  public:
    explicit ConsoleCapture(const fs::path& file) {
        // Text already buffered belongs to the real console; without this flush it would be
        // written to the capture file after the switch.
        std::fflush(stdout);
        int fd = OpenForWriting(file.string().c_str());
        if (fd < 0) {
            throw std::runtime_error("cannot capture the plug-in's console in " + file.string());
        }
        // The descriptor is swapped beneath stdout, so printf follows it unchanged. The duplicate
        // in saved_ keeps the real console for the destructor, and fd can be closed because
        // standard output now refers to the same file.
        saved_ = Dup(fileno(stdout));
        Dup2(fd, fileno(stdout));
        Close(fd);
        reader_.open(file, std::ios::binary);
    }

    ~ConsoleCapture() {
        // What is still buffered must reach the file before the descriptor is put back, or it
        // would appear on the real console.
        std::fflush(stdout);
        Dup2(saved_, fileno(stdout));
        Close(saved_);
    }

    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Appends the lines finished since the last call. The stream's end-of-file state is cleared
    // first, as a stream in that state refuses further reads. Text after the last line feed waits
    // in partial_: "a\nb" gives "a" now and "b" once its own line feed arrives.
    void Drain(std::vector<std::string>& lines) {
        std::fflush(stdout);
        reader_.clear();
        char c;
        while (reader_.get(c)) {
            if (c == '\n') {
                if (!partial_.empty() && partial_.back() == '\r') {
                    partial_.pop_back();  // the C runtime's text mode on Windows
                }
                lines.push_back(partial_);
                partial_.clear();
            } else {
                partial_ += c;
            }
        }
    }

  private:
    int saved_ = -1;
    std::ifstream reader_;
    std::string partial_;
};

fs::path MakeScratchDirectory() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) {
        throw std::runtime_error("no directory for temporary files: " + error.message());
    }
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "nickscheck-%08x", static_cast<unsigned>(random()));
        fs::path directory = base / name;
        // False without an error means the name is taken, so another random one is tried; after 16
        // attempts the last error goes into the exception.
        if (fs::create_directory(directory, error)) {
            return directory;
        }
    }
    throw std::runtime_error("cannot make a scratch directory in " + base.string() + ": " +
                             error.message());
}

}  // namespace

PluginRun::PluginRun(const std::string& nicksFileBytes)
    : previous_(fs::current_path()), directory_(MakeScratchDirectory()) {
    fs::current_path(directory_);
    std::ofstream(reserved::kNickListFile, std::ios::binary) << nicksFileBytes;
    reserved::SetSlotManager(&manager_);
    ServerReady = 1;
}

PluginRun::~PluginRun() {
    ServerReady = 0;
    reserved::SetSlotManager(nullptr);
    {
        // A pending record holds a raw pointer to its connection copy, which clearing the list
        // would not release, so the copies are freed first, with pendingLock held.
        std::lock_guard<std::mutex> lock(manager_.pendingLock);
        for (admission::PendingJoin& record : manager_.pendingJoins) {
            std::free(record.connectionCopy);
        }
        manager_.pendingJoins.clear();
    }
    std::error_code ignored;
    // The directory is left before it is removed, since Windows does not delete a process's
    // current directory. Errors are dropped because a destructor must not throw.
    fs::current_path(previous_, ignored);
    fs::remove_all(directory_, ignored);
}

void PluginRun::Load() {
    reserved::LoadNickList();
}

JoinAnswer PluginRun::Join(const JoinQuestion& question) {
    JoinAnswer answer;
    sim::HostModel& model = host_.Model();
    // An address that does not parse is taken as 0 instead of stopping the run.
    uint32_t address = sim::ParseAddress(question.address).value_or(0);
    if (question.hostName) {
        host_.Environment().SetReverseName(address, *question.hostName, 0);
    }
    std::u16string nickname = WideFromBytes(question.nickname);
    const reserved::ReservedNick* entry = manager_.FindReservedNick(nickname.c_str());
    bool banned = entry != nullptr && entry->banned != 0;

    ConsoleCapture capture(directory_ / "console.txt");
    model.SetEventSink([&](const std::string& line) {
        // Console lines printed before this host event are taken first, so the transcript keeps
        // prints and events in the order they happened.
        capture.Drain(answer.transcript);
        answer.transcript.push_back(line);
    });
    // Earlier calls are forgotten, because answered() below judges this join by the host calls on
    // record.
    model.ClearRecords();
    auto answered = [&model](sim::HostOperation operation) {
        return !model.CallsOf(operation).empty();
    };

    host::HostJoinRequest request;
    sim::FillJoinRequest(request, nickname, address);
    admission::HandleJoinRequest(&request);
    if (entry == nullptr) {
        answer.decision = "unlisted";
    } else if (answered(sim::HostOperation::RefuseJoin)) {
        answer.decision = banned ? "banned" : "refused";
    } else if (answered(sim::HostOperation::AcceptJoin)) {
        answer.decision = "admitted";
    } else {
        answer.decision = "held";
        // The resolver's round between two of its pauses, then the frame that decides; a second
        // frame removes the decided record.
        admission::RunResolverRound(manager_);
        admission::FrameCallback();
        admission::FrameCallback();
        answer.lookup = answered(sim::HostOperation::AcceptJoin)   ? "admitted"
                        : answered(sim::HostOperation::RefuseJoin) ? "refused"
                                                                   : "lapsed";
    }

    if (question.serial) {
        // The serial comes after the decision, since the hook is fired with the id of a player who
        // is in; a refused join has none to offer.
        std::optional<int32_t> id = model.FindPlayerId(sim::JoinRequestNickname(request));
        if (!id) {
            answer.serialCheck = "not in";
        } else {
            host_.Hooks().OnRegister(hooks::kRegisterSerialHashHook,
                                     reinterpret_cast<void*>(&admission::SerialHashCallback));
            host_.Hooks().FireSerialHash(*id, *question.serial);
            answer.serialCheck = answered(sim::HostOperation::KickPlayerSecond) ? "kicked"
                                 : entry == nullptr                             ? "not examined"
                                                                                : "allowed";
        }
    }
    // This drain collects lines printed after the last host event. The sink is then removed
    // because it refers to locals of this call.
    capture.Drain(answer.transcript);
    model.SetEventSink(nullptr);
    return answer;
}

}  // namespace seatkeeper::nickscheck
