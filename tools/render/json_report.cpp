/*
 * Turns the reports of a run into one JSON document. Each report becomes an entry with its
 * settings, levels and goals, or just its paths and the error if it failed, and the document adds
 * one verdict over all of them. Optional parts are left out when they were not asked for, while
 * levels that do not exist stay in as null.
 */
#include "json_report.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <ostream>

namespace veltrane::render {
namespace {

using nlohmann::json;

// JSON has no infinity, so the -infinity of a silent signal is written as null.
json level(double decibels) { return std::isfinite(decibels) ? json(decibels) : json(nullptr); }

json measurements(const Loudness& loudness) {
    json levels = {{"integrated_lufs", level(loudness.integrated_lufs)},
                   {"loudness_range_lu", level(loudness.range_lu)},
                   {"sample_peak_dbfs", level(loudness.sample_peak_dbfs)},
                   {"true_peak_dbtp", level(loudness.true_peak_dbtp)}};
    // The key is absent when this peak was not measured, which keeps that apart from a null for
    // silence.
    if (loudness.true_peak_bs1770_dbtp) {
        levels["true_peak_bs1770_dbtp"] = level(*loudness.true_peak_bs1770_dbtp);
    }
    return levels;
}

json file_entry(const FileReport& report) {
    const FileJob& job = *report.job;
    json entry = {{"input", job.input ? json(job.input->string()) : json(nullptr)},
                  {"output", std::filesystem::absolute(job.output).string()}};
    // Returns before the summary is touched, as a failed job has no complete one.
    if (report.error) {
        entry["error"] = *report.error;
        return entry;
    }
    const Summary& s = report.summary;
    entry["plugin"] = s.plugin;
    entry["sample_rate"] = s.sample_rate;
    entry["channels"] = s.channels;
    entry["frames"] = s.frames;
    entry["settings"] = {{"gain_db", report.gain_db},
                         {"clip_amount_db", report.clip_db},
                         {"softness_percent", report.softness_percent},
                         {"texts", {{"gain", s.gain_text}, {"clip_amount", s.clip_text}, {"softness", s.softness_text}}}};
    entry["gain_db"] = report.gain_db;
    entry["oversample"] = s.oversample;
    if (s.target_lufs) {
        entry["target"] = {{"integrated_lufs", *s.target_lufs}, {"reached", s.target_reached}, {"renders", s.renders}};
    }
    // The count of renders covers the whole file, so with a loudness target too, both objects show
    // the same total. A silent output has an infinite margin, which the library writes as null.
    if (s.true_peak_ceiling) {
        entry["true_peak_ceiling"] = {{"dbtp", *s.true_peak_ceiling},
                                      {"held", s.ceiling_held},
                                      {"clip_amount_db", report.clip_db},
                                      {"margin_db", s.ceiling_margin_db},
                                      {"loudness_given_up_lu", s.loudness_given_up_lu},
                                      {"renders", s.renders}};
    }
    if (s.delta_loudness) {
        entry["delta"] = {{"output", s.delta_output},
                          {"integrated_lufs", level(s.delta_loudness->integrated_lufs)},
                          {"sample_peak_dbfs", level(s.delta_loudness->sample_peak_dbfs)}};
    }
    const double share = report.meter.clipped_share();
    entry["clipped_share"] = share;
    entry["input_levels"] = measurements(s.input_loudness);
    entry["output_levels"] = measurements(s.output_loudness);
    return entry;
}

} // namespace

void print_json_report(std::ostream& out, const std::vector<FileReport>& reports) {
    json files = json::array();
    for (const FileReport& report : reports) {
        files.push_back(file_entry(report));
    }
    // A file that rendered but missed its target or ceiling makes this false too, although its
    // entry has no error.
    bool all = true;
    for (const FileReport& report : reports) {
        all = all && report.succeeded();
    }
    out << json{{"tool", "veltrane-render " VELTRANE_RENDER_VERSION}, {"succeeded", all}, {"files", files}}.dump(2)
        << '\n';
}

} // namespace veltrane::render
