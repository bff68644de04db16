// The report library links alone, without the runner: a record rendered as
// the summary, as JSON and read back, and as a study's table.
#include <cstdio>

#include <simhost/report/ReportJson.h>
#include <simhost/report/Summary.h>
#include <simhost/report/StudyTable.h>

int main() {
    const simhost::ModelInfo& model = *simhost::findModel("quellmark");
    simhost::RunReport report, back;
    report.model = model.name;
    report.saved = {"/tmp/a.snap", 0.5};
    std::string error;
    const bool read = simhost::parseReportJson(model, simhost::formatJson(model, report), back, error);
    const std::string text = simhost::formatSummary(model, report) +
                             simhost::studyJson(model, {"a"}, {simhost::outcomeOf(model, report)});
    if (!read || !simhost::sameReport(model, report, back) || text.empty()) return std::puts(error.c_str()), 1;
    return 0;
}
