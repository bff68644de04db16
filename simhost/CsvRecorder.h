// The CSV of a run: a header of channel names, then a row of time and the
// chosen channels at 17 significant digits for every n-th step, each row
// formatted in memory and written with one call.
// (Header-only until simhost's source list takes a file of its own.)
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <simhost/files/OutputFile.h>
#include <simhost/StepView.h>
#include <simhost/Text.h>

namespace simhost {

class CsvRecorder final : public RunObserver {
public:
    // `columns`: the channels after time; a row for each step k with k % every == 0.
    CsvRecorder(OutputFile& csv, std::vector<ChannelRef> columns, long every)
        : csv_(csv), columns_(std::move(columns)), every_(every < 1 ? 1 : every) {}

    bool begin(const RunStart&, std::string& error) override {
        row_ = "time";
        for (const ChannelRef& c : columns_) row_ += "," + c.name;
        row_ += '\n';
        return csv_.write(row_, error);
    }
    bool observe(const StepView& v, std::string& error) override {
        if (v.step % every_ != 0) return true;
        row_.clear();
        appendG(row_, v.t, 17);
        cells_.resize(columns_.size());
        for (size_t i = 0; i < columns_.size(); ++i) {
            row_ += ',';
            cells_[i].append(row_, v.value(columns_[i]), scratch_);
        }
        row_ += '\n';
        return csv_.write(row_, error);
    }
    bool end(RunReport&, std::string& error) override { return csv_.close(error); }

private:
    // Most channels hold their value from one row to the next: a column keeps
    // the text of its last value and formats only a value with other bits.
    struct Cell {
        uint64_t bits = 0;
        bool have = false;
        unsigned char size = 0;
        char text[32];  // "%.17g" of a double takes at most 24 characters
        void append(std::string& out, double x, std::string& s) {
            uint64_t b;
            std::memcpy(&b, &x, sizeof b);
            if (!have || b != bits) {
                s.clear();
                appendG(s, x, 17);
                size = static_cast<unsigned char>(std::min(s.size(), sizeof text));
                std::memcpy(text, s.data(), size);
                bits = b, have = true;
            }
            out.append(text, size);
        }
    };
    OutputFile& csv_;
    std::vector<ChannelRef> columns_;
    long every_;
    std::vector<Cell> cells_;
    std::string row_, scratch_;
};

// The default columns: every output of the model, then every probe of the network.
inline std::vector<ChannelRef> everyOutputAndProbe(const ModelInfo& model, const plant::Network* net) {
    std::vector<ChannelRef> cs;
    for (size_t i = 0; i < model.outputs.size(); ++i)
        cs.push_back({ChannelRef::Source::Output, static_cast<int>(i), model.outputs[i], ""});
    if (net)
        for (size_t i = 0; i < net->probeNames().size(); ++i)
            cs.push_back({ChannelRef::Source::Probe, static_cast<int>(i), net->probeNames()[i], net->probeUnits()[i]});
    return cs;
}

}  // namespace simhost
