// The run report as JSON, both ways: what `simhost run --json` writes, and what
// a study's case hands the study on its standard output, read back into the
// same record (RunReport.h). Numbers are written in their shortest form that
// reads back bit for bit; NaN and the infinities are written as null.
#pragma once

#include <string>

#include <simhost/ModelInfo.h>
#include <simhost/report/RunReport.h>

namespace simhost {

// The version of the JSON of a report and of a study (its "format_version",
// written first): a reader refuses any other, naming it.
inline constexpr long kReportFormatVersion = 6;

// The format version as a field: written as kReportFormatVersion, read back
// refusing any other.
struct FormatVersion {
    Json toJson() const { return kReportFormatVersion; }
    void fromJson(const Json& j, const std::string& where) {
        long v = 0;
        fromJsonValue(j, v, where);
        if (v != kReportFormatVersion)
            throw fieldsDetail::Refused(where + " is " + std::to_string(v) + ": this simhost reads version " +
                                        std::to_string(kReportFormatVersion) + " only");
    }
};

nlohmann::ordered_json reportToJson(const ModelInfo& model, const RunReport& report);
// The JSON text of `--json`: reportToJson, indented, with a final line end.
std::string formatJson(const ModelInfo& model, const RunReport& report);

// Reads what reportToJson wrote for `model` back into `report`. False with a
// one-line `error` naming the first key that is missing or of the wrong kind.
bool reportFromJson(const ModelInfo& model, const nlohmann::ordered_json& j, RunReport& report, std::string& error);
// The two reports hold the same, field by field (NaN equal to NaN).
bool sameReport(const ModelInfo& model, const RunReport& a, const RunReport& b);
// The same from JSON text; a text that is not JSON is refused the same way.
bool parseReportJson(const ModelInfo& model, const std::string& text, RunReport& report, std::string& error);

// A run report as a field of another record (a study's row): its JSON as above.
template <class R>
struct ReportField {
    const ModelInfo& model;
    R& report;
    Json toJson() const { return reportToJson(model, report); }
    // Its refusal names the path from the outer record's root ("cases[2].report.faults").
    void fromJson(const Json& j, const std::string& where) {
        std::string error;
        if (reportFromJson(model, j, report, error)) return;
        const bool rooted = !where.empty() && error.rfind("report", 0) == 0;
        throw fieldsDetail::Refused(rooted ? where + error.substr(6) : error);
    }
};

}  // namespace simhost
