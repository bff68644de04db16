// A run's snapshot: the instance's state buffer, the network's state and what
// the host needs to resume (step count, time, the model and its array sizes,
// the parameters and the network settings the run had).
//
// File: a text header of "key value" lines ended by an empty line, then the
// state buffer and the network state as raw bytes:
//   simhost-snapshot 1
//   model quellmark
//   sizes <params> <inputs> <outputs> <state slots>
//   step <k>
//   time <s>
//   params <p0> <p1> ...
//   network <name> <setting>=<value> ...
//   bytes <state bytes> <network bytes>
#pragma once

#include <string>
#include <vector>

namespace simhost {

struct Snapshot {
    std::string model;
    long params = 0, inputs = 0, outputs = 0, stateSlots = 0;
    long step = 0;
    double time = 0;
    std::vector<double> paramValues;
    std::string network;  // name and settings, as one line
    std::vector<char> state, networkState;
};

bool writeSnapshot(const std::string& path, const Snapshot& s, std::string& error);
bool readSnapshot(const std::string& path, Snapshot& s, std::string& error);

}  // namespace simhost
