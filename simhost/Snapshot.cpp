#include "Snapshot.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace simhost {

namespace {
constexpr const char* kMagic = "simhost-snapshot 1";

std::string exact(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}
}  // namespace

bool writeSnapshot(const std::string& path, const Snapshot& s, std::string& error) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) {
        error = "cannot write snapshot " + path;
        return false;
    }
    f << kMagic << "\nmodel " << s.model << "\nsizes " << s.params << " " << s.inputs << " " << s.outputs << " "
      << s.stateSlots << "\nstep " << s.step << "\ntime " << exact(s.time) << "\nparams";
    for (double p : s.paramValues) f << " " << exact(p);
    f << "\nnetwork " << s.network << "\nbytes " << s.state.size() << " " << s.networkState.size() << "\n\n";
    f.write(s.state.data(), static_cast<std::streamsize>(s.state.size()));
    f.write(s.networkState.data(), static_cast<std::streamsize>(s.networkState.size()));
    f.close();
    if (!f) {
        error = "error writing snapshot " + path;
        return false;
    }
    return true;
}

bool readSnapshot(const std::string& path, Snapshot& s, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot read snapshot " + path;
        return false;
    }
    auto bad = [&](const std::string& why) {
        error = "snapshot " + path + " is not a simhost snapshot (" + why + ")";
        return false;
    };
    std::string line;
    if (!std::getline(f, line) || line != kMagic) return bad("no header");
    size_t stateBytes = 0, netBytes = 0;
    bool haveBytes = false, haveSizes = false, haveStep = false;
    while (std::getline(f, line) && !line.empty()) {
        std::istringstream w(line);
        std::string key;
        w >> key;
        if (key == "model") w >> s.model;
        else if (key == "sizes") haveSizes = static_cast<bool>(w >> s.params >> s.inputs >> s.outputs >> s.stateSlots);
        else if (key == "step") haveStep = static_cast<bool>(w >> s.step);
        else if (key == "time") w >> s.time;
        else if (key == "params") {
            s.paramValues.clear();
            for (double p; w >> p;) s.paramValues.push_back(p);
        } else if (key == "network") {
            std::getline(w >> std::ws, s.network);
        } else if (key == "bytes") haveBytes = static_cast<bool>(w >> stateBytes >> netBytes);
        else return bad("unknown line '" + key + "'");
    }
    if (s.model.empty() || !haveSizes || !haveStep || !haveBytes || s.step < 0) return bad("incomplete header");
    if (stateBytes > (1u << 30) || netBytes > (1u << 30)) return bad("sizes out of range");
    s.state.resize(stateBytes);
    s.networkState.resize(netBytes);
    f.read(s.state.data(), static_cast<std::streamsize>(stateBytes));
    f.read(s.networkState.data(), static_cast<std::streamsize>(netBytes));
    if (!f || f.peek() != std::char_traits<char>::eof()) return bad("its length does not match its header");
    return true;
}

}  // namespace simhost
