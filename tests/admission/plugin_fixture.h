// A plug-in over a fresh simulated host for one test: the host model and the simulated platform
// installed, a SlotManager as the process-wide manager, the server ready, and a scratch working
// directory for the daily log file and Nicks.cfg.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "admission/admission.h"
#include "host/patches.h"
#include "reserved/slot_manager.h"
#include "sim/harness/scratch_folder.h"
#include "sim/host/native_backend.h"

namespace seatkeeper::testing {

namespace fs = std::filesystem;

inline uint32_t Address(const char* dottedQuad) {
    return *sim::ParseAddress(dottedQuad);
}

// A reserved entry as a Nicks.cfg section would give it: a pattern with a letter is a
// host-name pattern.
struct Entry {
    Entry(std::u16string nickname, std::vector<std::string> addresses,
          std::vector<std::string> serials = {}, bool banned = false)
        : nickname(std::move(nickname)),
          addresses(std::move(addresses)),
          serials(std::move(serials)),
          banned(banned) {}

    std::u16string nickname;
    std::vector<std::string> addresses;
    std::vector<std::string> serials;
    bool banned;
};

class PluginFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_THROW(scratch_.Enter("sk-admission"));

        manager_ = std::make_unique<reserved::SlotManager>();
        reserved::SetSlotManager(manager_.get());
        held_ = std::make_unique<admission::HeldJoins>(&admission::LookupThread);
        admission::SetHeldJoins(held_.get());
        ServerReady = 1;
    }

    void TearDown() override {
        ServerReady = 0;
        reserved::SetSlotManager(nullptr);
        held_->Clear();
        scratch_.Leave();
    }

    reserved::SlotManager& Manager() { return *manager_; }
    admission::HeldJoins& Held() { return *held_; }
    sim::HostModel& Model() { return host_.Model(); }
    sim::SimEnvironment& Environment() { return host_.Environment(); }

    reserved::ReservedNick& Add(const Entry& entry) { return Commit(entry, false); }
    // The entry as a temporary record, one with the temporary flag set from the start.
    reserved::ReservedNick& AddTemporary(const Entry& entry) { return Commit(entry, true); }

    reserved::ReservedNick& Commit(const Entry& entry, bool temporary) {
        reserved::ReservedNick record;
        record.temporary = temporary ? 1 : 0;
        std::copy_n(entry.nickname.begin(),
                    std::min<size_t>(entry.nickname.size(), reserved::kNicknameCapacity - 1),
                    record.nickname);
        record.banned = entry.banned ? 1 : 0;
        for (const std::string& text : entry.addresses) {
            reserved::AddressPattern pattern;
            text.copy(pattern.text, reserved::kAddressTextCapacity - 1);
            pattern.isHostName = std::any_of(text.begin(), text.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            });
            record.needsHostName |= pattern.isHostName;
            record.addressPatterns.push_back(pattern);
        }
        for (const std::string& text : entry.serials) {
            reserved::SerialPattern pattern;
            text.copy(pattern.text, reserved::kSerialTextCapacity - 1);
            record.serialPatterns.push_back(pattern);
        }
        Manager().CommitNick(record);
        return Manager().reservedNicks.back();
    }

    // A connecting player as the host presents it to the join handler; the request lives as
    // long as the fixture.
    host::HostJoinRequest& Request(std::u16string_view nickname, const char* dottedQuad) {
        host::HostJoinRequest& request = requests_.emplace_back();
        sim::FillJoinRequest(request, nickname, Address(dottedQuad));
        return request;
    }

    int32_t Join(std::u16string_view nickname, const char* dottedQuad) {
        return admission::HandleJoinRequest(&Request(nickname, dottedQuad));
    }

    // Fills the host until it holds its own limit of players.
    void FillServer() {
        while (Model().PlayerCount() < Model().PlayerLimit()) {
            std::u16string filler =
                u"filler" + sim::WideText(std::to_string(Model().PlayerCount()));
            Model().AcceptJoin(&Request(filler, "192.0.2.1"));
        }
        Model().ClearRecords();
    }

    std::vector<std::string> CallsOf(sim::HostOperation operation) const {
        std::vector<std::string> arguments;
        for (const sim::HostCall& call : host_.Model().Calls()) {
            if (call.operation == operation) {
                arguments.push_back(call.arguments);
            }
        }
        return arguments;
    }

    // The host's answers to joins, in order: "accept <nick> <address> limit <n>" and
    // "refuse <address> reason <n>".
    std::vector<std::string> Answers() const {
        std::vector<std::string> answers;
        for (const sim::HostCall& call : host_.Model().Calls()) {
            if (call.operation == sim::HostOperation::AcceptJoin) {
                answers.push_back("accept " + call.arguments);
            } else if (call.operation == sim::HostOperation::RefuseJoin) {
                answers.push_back("refuse " + call.arguments);
            }
        }
        return answers;
    }

    // Every message written to the daily log files, without the time prefix, one per line.
    std::vector<std::string> LogLines() const {
        std::vector<fs::path> files;
        for (const auto& item : fs::directory_iterator(scratch_.Path())) {
            if (item.path().filename().string().rfind("korvathlog_", 0) == 0) {
                files.push_back(item.path());
            }
        }
        std::sort(files.begin(), files.end());
        std::vector<std::string> lines;
        for (const fs::path& file : files) {
            std::ifstream in(file, std::ios::binary);
            std::string line;
            while (std::getline(in, line)) {
                // "[hh:mm:ss] " starts every entry.
                lines.push_back(line.size() >= 11 && line[0] == '[' ? line.substr(11) : line);
            }
        }
        return lines;
    }

    void WriteNickList(const std::string& content) {
        std::ofstream(scratch_.Path() / "Nicks.cfg", std::ios::binary) << content;
    }

    mutable sim::SimHost host_;

  private:
    harness::ScratchFolder scratch_;
    std::unique_ptr<reserved::SlotManager> manager_;
    // Its lookup threads keep it for as long as they run: never destroyed while the host runs.
    std::unique_ptr<admission::HeldJoins> held_;
    std::deque<host::HostJoinRequest> requests_;
};

}  // namespace seatkeeper::testing
