// The charts' view exported: as a PNG picture at the size it has on the screen, as an SVG
// drawing, and the records of its time span as CSV in tovra2-cli read's columns. Each returns
// what went wrong, or nothing when the file was written whole.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "core/recording/store.h"
#include "scope/time_view.h"

class QCustomPlot;

namespace scope {

// The plot as it shows, in device pixels: its size times the screen's scale.
std::optional<std::string> ExportPng(QCustomPlot& plot, const QString& path);
// The plot drawn into an SVG document of its size.
std::optional<std::string> ExportSvg(QCustomPlot& plot, const QString& path);
// The CSV header and every record of `store` whose time is in `span` (both ends included), as
// tovra2-cli read --format csv writes them; the store's degrees and air gap are floats.
std::optional<std::string> ExportCsv(const recording::Store& store, TimeSpan span,
                                     const QString& path);

}  // namespace scope
