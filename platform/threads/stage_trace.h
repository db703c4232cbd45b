// Marks where the stages of a run begin and end, for a benchmark that draws
// the run's timeline. Nothing is recorded unless an observer is installed:
// a mark then costs one atomic load.
#pragma once

namespace pigmo {

// Told of every stage that begins and ends, on the thread that runs it;
// the stages of one run may overlap, and an observer must take calls from
// several threads at once.
class StageObserver {
public:
    virtual void Began(const char* stage) = 0;
    virtual void Ended(const char* stage) = 0;

protected:
    ~StageObserver() = default;
};

// Installs the process's observer (null for none) and returns the earlier
// one. The observer must outlive every stage that starts while it is in.
StageObserver* SetStageObserver(StageObserver* observer);

// One stage, from construction to destruction. `stage` must be a literal.
class StageSpan {
public:
    explicit StageSpan(const char* stage);
    ~StageSpan();
    StageSpan(const StageSpan&) = delete;
    StageSpan& operator=(const StageSpan&) = delete;

    // Ends the stage before the span goes out of scope.
    void End();

private:
    const char* stage_;
    StageObserver* observer_;
};

}  // namespace pigmo
