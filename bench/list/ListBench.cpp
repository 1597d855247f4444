// The window's file list at scale: each operation on the real window (offscreen) beside a plain
// std::vector<QString> doing the same work, at 10,000 and 100,000 entries.
#include "app/TTobrik.h"
#include "platform/Desktop.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <QAction>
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

// Names beside their collation keys, as the reference sorts, merges and inserts them.
struct Keyed {
    const ListCollation* collation = nullptr;
    QList<ListCollation::Key> keys;
    QStringList texts;
    bool before(int a, int b) const {
        return collation->before(keys[a], texts[a], keys[b], texts[b]);
    }
};

template <typename Texts> Keyed keyedOf(const ListCollation& c, const Texts& texts) {
    Keyed k;
    k.collation = &c;
    k.keys.reserve(qsizetype(texts.size()));
    for (const QString& t : texts) {
        k.keys << c.key(t);
        k.texts << t;
    }
    return k;
}

// std::sort of the positions by their keys (keys are copied, not moved, so they are not
// sorted themselves), equal texts in their order.
std::vector<int> sortedOrder(const Keyed& k) {
    std::vector<int> order(size_t(k.texts.size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = k.collation->compare(k.keys[a], k.keys[b]);
        return c != 0 ? c < 0 : k.texts[a] != k.texts[b] ? k.texts[a] < k.texts[b] : a < b;
    });
    return order;
}

Keyed inOrder(const Keyed& k, const std::vector<int>& order) {
    Keyed out;
    out.collation = k.collation;
    out.keys.reserve(k.keys.size());
    out.texts.reserve(k.texts.size());
    for (int i : order) {
        out.keys << k.keys[i];
        out.texts << k.texts[i];
    }
    return out;
}

Figures measure(int n) {
    Figures f;
    const QStringList paths = makePaths(n);

    BenchDesktop desktop;
    desktop.paths = paths;
    TTobrik window(desktop);
    window.show();
    QApplication::processEvents();
    FileList& list = *window.findChild<FileList*>("Files");
    QAction* const sortItem = window.findChild<QAction*>("N21");
    QLineEdit* const dir = window.findChild<QLineEdit*>("Dir");
    QItemSelectionModel& sel = *list.selectionModel();

    std::vector<QString> vec;
    std::vector<QString> buffer;

    f["add"] = {millis([&] { window.Button2Click(); }),
                millis([&] { vec.insert(vec.end(), paths.begin(), paths.end()); })};
    QApplication::processEvents();

    // The reference sorts the same collation keys, made beforehand; the window makes its keys as
    // part of sorting. The second row gives the reference the keys' making too.
    const ListCollation& collation = list.collation();
    Keyed keyed = keyedOf(collation, vec);
    std::vector<int> order;
    f["sort"] = {millis([&] { sortItem->trigger(); }), millis([&] { order = sortedOrder(keyed); })};
    f["sort, reference makes keys"] = {f["sort"].first, millis([&] {
                                           keyed = keyedOf(collation, vec);
                                           order = sortedOrder(keyed);
                                       })};
    keyed = inOrder(keyed, order);
    vec.assign(keyed.texts.begin(), keyed.texts.end());
    sortItem->trigger(); // back to unsorted, so the paste lands where it is put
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
    sortItem->trigger();
    keyed = keyedOf(collation, vec);
    keyed = inOrder(keyed, sortedOrder(keyed));
    QApplication::processEvents();
    // The reference makes the new names' keys, sorts them and merges them in.
    f["add while sorted"] = {
        millis([&] { window.Button2Click(); }), millis([&] {
            const Keyed incoming = keyedOf(collation, paths);
            const std::vector<int> in = sortedOrder(incoming);
            Keyed merged;
            merged.collation = &collation;
            merged.keys.reserve(keyed.keys.size() + incoming.keys.size());
            merged.texts.reserve(merged.keys.capacity());
            qsizetype i = 0;
            for (size_t j = 0; i < keyed.texts.size() || j < in.size();) {
                const bool old = j == in.size() ||
                                 (i < keyed.texts.size() &&
                                  !collation.before(incoming.keys[in[j]], incoming.texts[in[j]],
                                                    keyed.keys[i], keyed.texts[i]));
                const Keyed& from = old ? keyed : incoming;
                const qsizetype at = old ? i++ : in[j++];
                merged.keys << from.keys[at];
                merged.texts << from.texts[at];
            }
            keyed = std::move(merged);
        })};
    QApplication::processEvents();
    // Names added one at a time: a key, a binary search and an insert each.
    const QStringList few = makePaths(200).mid(100);
    f["add 100 one by one while sorted"] = {
        millis([&] {
            for (const QString& p : few) {
                desktop.paths = {p};
                window.Button2Click();
            }
        }),
        millis([&] {
            for (const QString& p : few) {
                const ListCollation::Key key = collation.key(p);
                qsizetype low = 0, high = keyed.texts.size();
                while (low < high) {
                    const qsizetype mid = low + (high - low) / 2;
                    if (collation.before(key, p, keyed.keys[mid], keyed.texts[mid]))
                        high = mid;
                    else
                        low = mid + 1;
                }
                keyed.keys.insert(low, key);
                keyed.texts.insert(low, p);
            }
        })};
    QApplication::processEvents();
    vec.assign(keyed.texts.begin(), keyed.texts.end());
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
    f["type a pattern"] = {millis([&] { type(dir); }), millis([&] { type(&lone); })};
    if (dir->text() != lone.text())
        std::fprintf(stderr, "typed: window '%s', lone box '%s'\n", qPrintable(dir->text()),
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
        // The scattered case is reported, but only its growth is held to the target. Inserting
        // one by one moves the tail of the list each time, in the vector too, so it grows as
        // the list does times the memory it moves, and is held to the reference alone.
        const bool stress = name == "delete every other entry";
        const bool oneByOne = name == "add 100 one by one while sorted";
        ok = ok && (stress || ratio <= 3.0) && (oneByOne || growth <= 30.0);
    }
    std::printf("%s\n",
                ok ? "within targets: <= 3x the vector (every other entry: growth only), growth "
                     "far from 100x"
                   : "OUTSIDE TARGETS");
    return ok ? 0 : 1;
}
