// What a test leaves behind for the tests after it in one process, named when
// VELLASTRO_TEST_LEFT_ALIVE is set: the K objects it left alive, its temporaries, and the
// shared state the floor's test support watches.
#include "support/shared_state.h"

#include "core/kobj.h"

#include <QStringList>
#include <cstdio>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace
{
// Each test that ends with more live K objects of a class than it began with is named with
// the classes, and each test that changes the shared state with the state it left.
class LEFT_ALIVE_REPORT : public ::testing::EmptyTestEventListener {
public:
    explicit LEFT_ALIVE_REPORT(QString (*state)()) : shared_state(state) {}

    void OnTestStart(const ::testing::TestInfo&) override
    {
        state_before = shared_state();
        before = counts();
    }
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        if (const QString state = shared_state(); state != state_before)
            std::fprintf(stderr, "state left by %s.%s: %s (was: %s)\n", test.test_suite_name(), test.name(),
                         state.toLocal8Bit().constData(), state_before.toLocal8Bit().constData());
        // The temporaries are named by class: those the freeing took.
        const std::vector<std::pair<const KCLASS*, int>> with_temporaries = counts();
        KOBJ::FreeTempList();
        const std::vector<std::pair<const KCLASS*, int>> after = counts();
        if (const QString freed = grown(with_temporaries, after, -1); !freed.isEmpty())
            std::fprintf(stderr, "temporaries left by %s.%s:%s\n", test.test_suite_name(), test.name(),
                         freed.toLocal8Bit().constData());
        if (const QString alive = grown(before, after, 1); !alive.isEmpty())
            std::fprintf(stderr, "left alive by %s.%s:%s\n", test.test_suite_name(), test.name(),
                         alive.toLocal8Bit().constData());
    }

private:
    // The classes whose count went from `from` to `to` in the direction `sign`, with how far.
    static QString grown(const std::vector<std::pair<const KCLASS*, int>>& from,
                         const std::vector<std::pair<const KCLASS*, int>>& to, int sign)
    {
        QString text;
        for (const auto& [record, count] : to) {
            int earlier = 0;
            for (const auto& [old_record, old_count] : from)
                if (old_record == record)
                    earlier = old_count;
            if ((count - earlier) * sign > 0)
                text += QStringLiteral(" %1%2%3")
                            .arg(kclass_desc_name(record), sign > 0 ? QStringLiteral("+") : QStringLiteral("-"))
                            .arg((count - earlier) * sign);
        }
        return text;
    }
    static std::vector<std::pair<const KCLASS*, int>> counts()
    {
        std::vector<std::pair<const KCLASS*, int>> all;
        for (const KCLASS* record = kclass_first(); record; record = record->next)
            all.emplace_back(record, record->instance_count);
        return all;
    }
    std::vector<std::pair<const KCLASS*, int>> before;
    QString state_before;
    QString (*shared_state)();
};
} // namespace

::testing::TestEventListener* make_left_alive_report(QString (*state)())
{
    return new LEFT_ALIVE_REPORT(state);
}
