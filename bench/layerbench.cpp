// The operations of the data-layer benchmark, each as the same work on
// both sides: what is set up untimed before a run and what is timed.
#include "layerbench.h"

#include "floor.h"
#include "layer.h"
#include "measure.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace nv::bench {

namespace {

struct Operation {
    std::string name;
    int reps = 0;
    int warmup = 0;
    int steps = 1;
    Work ours;
    Work floor;
};

std::vector<Operation> Operations(LayerSide& ours, FloorSide& floor, long size, int reps) {
    const int steps = static_cast<int>(std::min<long>(10000, std::max<long>(1, size - 1)));
    const int moveReps = std::max(5, reps / 10);
    static int flip = 0;
    auto surname = [] { return (flip++ & 1) ? std::string("Ferrante") : std::string("Ferraris"); };
    const ContactTexts contact = BenchContact();
    std::vector<Operation> ops;
    ops.push_back({"Open", reps, 3, 1, {[&] { ours.Close(); }, [&] { ours.Open(); }},
                   {[&] { floor.Close(); }, [&] { floor.Open(); }}});
    ops.push_back({"Open table", reps, 3, 1, {[&] { ours.CloseTable(); }, [&] { ours.OpenTable(); }},
                   {[&] { floor.CloseTable(); }, [&] { floor.OpenTable(); }}});
    ops.push_back({"First", reps, 3, 1, {[&] { ours.Last(); }, [&] { ours.First(); }},
                   {[&] { floor.Last(); }, [&] { floor.First(); }}});
    ops.push_back({"Last", reps, 3, 1, {[&] { ours.First(); }, [&] { ours.Last(); }},
                   {[&] { floor.First(); }, [&] { floor.Last(); }}});
    ops.push_back({"Next", moveReps, 1, steps, {[&] { ours.First(); }, [&, steps] { ours.Next(steps); }},
                   {[&] { floor.First(); }, [&, steps] { floor.Next(steps); }}});
    ops.push_back({"Prior", moveReps, 1, steps, {[&] { ours.Last(); }, [&, steps] { ours.Prior(steps); }},
                   {[&] { floor.Last(); }, [&, steps] { floor.Prior(steps); }}});
    ops.push_back({"Edit+Post", reps, 3, 1,
                   {[&] { ours.First(); }, [&, surname] { ours.EditPost(surname()); }},
                   {[&] { floor.First(); }, [&, surname] { floor.EditPost(surname()); }}});
    // Every Insert adds a row at the end of the key order; every Delete
    // takes the last row, so the table ends as it began.
    ops.push_back({"Insert+Post", reps, 3, 1, {nullptr, [&, contact] { ours.InsertPost(contact); }},
                   {nullptr, [&, contact] { floor.InsertPost(contact); }}});
    ops.push_back({"Delete", reps, 3, 1, {[&] { ours.Last(); }, [&] { ours.Delete(); }},
                   {[&] { floor.Last(); }, [&] { floor.Delete(); }}});
    ops.push_back({"Refresh", reps, 3, 1, {[&] { ours.First(); }, [&] { ours.Refresh(); }},
                   {[&] { floor.First(); }, [&] { floor.Refresh(); }}});
    return ops;
}

}  // namespace

std::vector<Row> MeasureDataLayer(long size, const std::string& dbPath, const std::string& workDir,
                                  int reps) {
    LayerSide ours(dbPath, workDir);
    FloorSide floor(dbPath);
    ours.Open();
    floor.Open();
    std::vector<Row> rows;
    for (const Operation& op : Operations(ours, floor, size, reps)) {
        const PairFigure f = PairedMedians(op.ours, op.floor, op.reps, op.warmup, op.steps);
        rows.push_back({size, op.name, f.ours, f.floor});
    }
    ours.First();
    floor.First();
    ours.Close();
    floor.Close();
    rows.push_back({size, "Peak memory", static_cast<double>(PeakRssKiB()), 0});
    return rows;
}

bool ProfileOperation(const std::string& op, const std::string& side, const std::string& dbPath,
                      const std::string& workDir, double seconds) {
    LayerSide ours(dbPath, workDir);
    FloorSide floor(dbPath);
    ours.Open();
    floor.Open();
    for (const Operation& o : Operations(ours, floor, 1000000, 1)) {
        if (o.name != op) continue;
        const Work& w = side == "floor" ? o.floor : o.ours;
        const std::int64_t end = MonotonicNs() + static_cast<std::int64_t>(seconds * 1e9);
        long runs = 0;
        while (MonotonicNs() < end) {
            if (w.setup) w.setup();
            w.run();
            ++runs;
        }
        std::printf("%s (%s): %ld runs\n", op.c_str(), side.c_str(), runs);
        return true;
    }
    return false;
}

}  // namespace nv::bench
