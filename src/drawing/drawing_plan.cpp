#include "drawing/drawing_plan.h"

#include <memory>

#include "core/settings.h"
#include "drawing/plot_time.h"
#include "drawing/plotter_models.h"
#include "support/files.h"

namespace penspool {

namespace {

constexpr int READ_AREA = 4096;

void plan_move(const PenMove& move, void* context) {
    profile_move(static_cast<DrawingPlan*>(context)->time, move);
}

void plan_event(const DrawingEvent& event, void* context) {
    check_pen_event(static_cast<DrawingPlan*>(context)->pens, event);
}

}  // namespace

ReaderSetup reader_setup(const PlotSettings& settings) {
    ReaderSetup setup;
    const PlotterFigures& model = plotter_figures(settings.model);
    if (model.paperCount > 0) {
        setup.defaultP1 = model.papers[0].p1;
        setup.defaultP2 = model.papers[0].p2;
    }
    setup.actOnOriginDirective = settings.originDirective != 0;
    return setup;
}

void start_run_pen_stalls(PenStalls& stalls, const PlotSettings& settings) {
    start_pen_stalls(stalls, settings.penStalls, plotter_figures(settings.model).takesSp0);
}

bool plan_drawing(const char* path, const PlotSettings& settings, const PenStalls& stalls,
                  DrawingPlan& plan) {
    int fd = open_for_reading(path);
    if (fd < 0)
        return false;
    bool read = plan_drawing_from(fd, settings, stalls, plan);
    close_file(fd);
    return read;
}

bool plan_drawing_from(int fd, const PlotSettings& settings, const PenStalls& stalls,
                       DrawingPlan& plan) {
    start_pen_check(plan.pens, stalls);
    start_time_profile(plan.time, motion_figures(settings));
    auto reader = std::make_unique<HpglReader>();
    start_hpgl_reader(*reader, reader_setup(settings));
    DrawingObserver observer{plan_move, plan_event, &plan};
    unsigned char buffer[READ_AREA];
    std::int64_t size = 0;
    int got;
    while ((got = read_bytes(fd, buffer, READ_AREA)) > 0) {
        feed_hpgl_reader(*reader, buffer, static_cast<std::size_t>(got), &observer);
        size += got;
    }
    finish_hpgl_reader(*reader, &observer);
    finish_time_profile(plan.time, size);
    plan.summary = reader->summary;
    return got == 0;
}

bool plan_job_drawing(int fd, const PlotSettings& settings, DrawingPlan& plan) {
    PenStalls stalls;
    start_run_pen_stalls(stalls, settings);
    bool read = plan_drawing_from(fd, settings, stalls, plan);
    rewind_file(fd);
    return read;
}

}  // namespace penspool
