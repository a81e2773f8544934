#pragma once
// A fresh program state, component, recording window and link, with the settings store and
// the history file in a temporary folder and a fixed clock.

#include <stdlib.h>

#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <sstream>

#include "controller_link.h"
#include "item_codes.h"
#include "recording_window.h"

namespace testsupport {

struct LinkFixture {
    QTemporaryDir dir;
    qz::ProgramState s;
    valmor::STDComm comm;
    RecordingWindow w;
    qz::ControllerLink link{s, comm, w};
    std::tm clock{};

    // The component on the given line and clock; by default a serial port and the system clock.
    explicit LinkFixture(std::unique_ptr<platform::SerialControl> control = nullptr, platform::MsClock* msClock = nullptr)
        : comm(std::move(control), msClock) {
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
        qz::fillItemCodeTable(s);
        s.HistoryFile = (dir.path() + "/His_test.txt").toStdString();
        clock.tm_year = 2026 - 1900;
        clock.tm_mon = 11;
        clock.tm_mday = 12;
        clock.tm_hour = 13;
        clock.tm_min = 5;
        clock.tm_sec = 7;
        s.Now = [this] { return clock; };
    }
    ~LinkFixture() { unsetenv("XDG_CONFIG_HOME"); }

    std::vector<std::string> historyFileLines() const {
        std::ifstream in(s.HistoryFile, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::vector<std::string> lines;
        std::string text = all.str();
        size_t start = 0, end;
        while ((end = text.find("\r\n", start)) != std::string::npos) {
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }
};

}  // namespace testsupport
