#pragma once
// A settings-file window whose click runs a walk. The walk waits for each write and lets events
// run meanwhile, so the operator can still reach the window: it must not go away under the walk,
// which works through it to its end.

#include <QWidget>
#include <initializer_list>
#include <utility>
#include <vector>

class WalkWindow : public QWidget {
    Q_OBJECT
public:
    // Whether a click of this window is running its walk.
    bool walking() const { return walking_ > 0; }

protected:
    // A window of its own that unloads (deletes itself) when it closes.
    explicit WalkWindow(QWidget* parent);

    // Closing is refused while the window walks; Exit stays disabled meanwhile.
    void closeEvent(QCloseEvent* event) override;

    // Held for as long as a click runs what may walk: the window stays, and the given buttons
    // are disabled until the click has ended, however it ends.
    class Walking {
    public:
        Walking(WalkWindow& window, std::initializer_list<QWidget*> locked);
        ~Walking();
        Walking(const Walking&) = delete;
        Walking& operator=(const Walking&) = delete;

    private:
        WalkWindow& window_;
        std::vector<std::pair<QWidget*, bool>> locked_;  // and whether each was enabled
    };

private:
    int walking_ = 0;
};
