// The window's file list at scale: each operation on the real window (offscreen) beside a plain
// std::vector<QString> doing the same work, at 10,000 and 100,000 entries.
#include "app/TTobrik.h"
#include "platform/Desktop.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLineEdit>
#include <vector>

namespace {

using namespace tobrik;

// Answers the open dialog with the prepared paths; nothing else is asked in this benchmark.
class BenchDesktop : public Desktop {
  public:
    QStringList paths;
    void information(const QString&) override {}
    Answer warningQuestion(const QString&) override { return Answer::No; }
    QString inputPrompt(const QString&, const QString&, const QString& d) override { return d; }
    void errorBox(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    std::optional<QStringList> openFiles(const QString&) override { return paths; }
    std::optional<QString> selectDirectory(const QString&) override { return std::nullopt; }
    void openDocument(const QString&) override {}
};

double millis(const std::function<void()>& work) {
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / 1e6;
}

QStringList makePaths(int n) {
    QStringList out;
    out.reserve(n);
    // Shuffled, mixed-case names so that sorting has real work to do.
    for (int i = 0; i < n; ++i) {
        const unsigned k = unsigned(i) * 2654435761u;
        out << QStringLiteral("/home/user/Photos/%1/IMG_%2.jpg")
                   .arg(k % 97 % 2 ? "Trip" : "trip")
                   .arg(k, 10, 10, QLatin1Char('0'));
    }
    return out;
}

using Figures = std::map<std::string, std::pair<double, double>>; // window, vector

Figures measure(int n) {
    Figures f;
    const QStringList paths = makePaths(n);

    BenchDesktop desktop;
    desktop.paths = paths;
    TTobrik window(desktop);
    window.show();
    QApplication::processEvents();
    FileList& list = *window.Files;
    QItemSelectionModel& sel = *list.selectionModel();

    std::vector<QString> vec;
    std::vector<QString> buffer;

    f["add"] = {millis([&] { window.Button2Click(); }),
                millis([&] { vec.insert(vec.end(), paths.begin(), paths.end()); })};
    QApplication::processEvents();

    f["sort"] = {millis([&] { window.N21->trigger(); }),
                 millis([&] { std::stable_sort(vec.begin(), vec.end(), FileList::lessThan); })};
    window.N21->trigger(); // back to unsorted, so the paste lands where it is put
    QApplication::processEvents();

    f["select all + cut"] = {
        millis([&] {
            sel.select(QItemSelection(list.index(0), list.index(list.count() - 1)),
                       QItemSelectionModel::Select);
            window.N10Click();
        }),
        millis([&] {
            const size_t kept = std::min<size_t>(vec.size(), NameBuffer::kCapacity);
            buffer.assign(vec.begin(), vec.begin() + kept);
            vec.erase(vec.begin(), vec.begin() + kept);
        })};
    QApplication::processEvents();

    f["paste 10,000 in the middle"] = {
        millis([&] {
            list.setCurrent(list.count() / 2);
            window.N12Click();
        }),
        millis([&] { vec.insert(vec.begin() + vec.size() / 2, buffer.begin(), buffer.end()); })};
    QApplication::processEvents();

    // Half the list selected as a user does it, with a click and a Shift+click.
    sel.clearSelection();
    sel.select(QItemSelection(list.index(0), list.index(list.count() / 2 - 1)),
               QItemSelectionModel::Select);
    f["delete half (one block)"] = {millis([&] { window.N13Click(); }), millis([&] {
                                        vec.erase(vec.begin(), vec.begin() + vec.size() / 2);
                                    })};
    QApplication::processEvents();

    // Every other entry selected: the worst case for the selection's ranges, which no user
    // makes by hand.
    QItemSelection everyOther;
    for (int row = 0; row < list.count(); row += 2)
        everyOther.select(list.index(row), list.index(row));
    sel.select(everyOther, QItemSelectionModel::Select);
    f["delete every other entry"] = {
        millis([&] { window.N13Click(); }), millis([&] {
            size_t i = 0;
            vec.erase(std::remove_if(vec.begin(), vec.end(),
                                     [&](const QString&) { return i++ % 2 == 0; }),
                      vec.end());
        })};
    QApplication::processEvents();
    // Adding the whole set again while the list is sorted: every name goes to its place.
    window.N21->trigger();
    std::stable_sort(vec.begin(), vec.end(), FileList::lessThan);
    QApplication::processEvents();
    f["add while sorted"] = {
        millis([&] { window.Button2Click(); }), millis([&] {
            std::vector<QString> incoming(paths.begin(), paths.end());
            std::stable_sort(incoming.begin(), incoming.end(), FileList::lessThan);
            std::vector<QString> merged;
            merged.reserve(vec.size() + incoming.size());
            std::merge(vec.begin(), vec.end(), incoming.begin(), incoming.end(),
                       std::back_inserter(merged), FileList::lessThan);
            vec.swap(merged);
        })};
    QApplication::processEvents();
    // Typing a pattern over the full list costs what typing into a lone box costs: the targets
    // are worked out only when a tooltip asks.
    const auto type = [](QWidget* box) {
        box->setFocus();
        for (QChar c : QStringLiteral("/tmp/out/img_*_??.?")) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(box, &press);
        }
    };
    QLineEdit lone;
    f["type a pattern"] = {millis([&] { type(window.Dir); }), millis([&] { type(&lone); })};
    if (window.Dir->text() != lone.text())
        std::fprintf(stderr, "typed: window '%s', lone box '%s'\n", qPrintable(window.Dir->text()),
                     qPrintable(lone.text()));
    if (list.count() != int(vec.size()))
        std::fprintf(stderr, "mismatch: window %d, vector %zu\n", list.count(), vec.size());
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Each figure is the best of five fresh runs: the machine's noise only ever adds time.
    const auto best = [](int n) {
        Figures f = measure(n);
        for (int round = 1; round < 5; ++round)
            for (const auto& [name, wv] : measure(n)) {
                f[name].first = std::min(f[name].first, wv.first);
                f[name].second = std::min(f[name].second, wv.second);
            }
        return f;
    };
    const Figures small = best(10000);
    const Figures large = best(100000);
    std::printf("%-28s %12s %12s %8s %14s\n", "operation (100,000 entries)", "window ms",
                "vector ms", "ratio", "growth 10k→100k");
    bool ok = true;
    for (const auto& [name, wv] : large) {
        // Sub-millisecond baselines are noise; hold the window to 3x or a millisecond.
        const double ratio = wv.first / std::max(wv.second, 1.0 / 3);
        const double growth = wv.first / std::max(small.at(name).first, 0.01);
        std::printf("%-28s %12.2f %12.2f %7.1fx %13.1fx\n", name.c_str(), wv.first, wv.second,
                    ratio, growth);
        // The scattered case is reported, but only its growth is held to the target.
        const bool stress = name == "delete every other entry";
        ok = ok && (stress || ratio <= 3.0) && growth <= 30.0;
    }
    std::printf("%s\n",
                ok ? "within targets: <= 3x the vector (every other entry: growth only), growth "
                     "far from 100x"
                   : "OUTSIDE TARGETS");
    return ok ? 0 : 1;
}
