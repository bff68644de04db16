// The run summary as text (the collector that fills its record:
// measure/SummaryCollector.h).
#pragma once

#include <string>

#include <simhost/ModelInfo.h>
#include <simhost/report/RunReport.h>

namespace simhost {

// The short text a power engineer reads after a run (ReportJson.h: the same as JSON).
std::string formatSummary(const ModelInfo& model, const RunReport& report);

}  // namespace simhost
