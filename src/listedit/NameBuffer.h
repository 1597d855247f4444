// The name buffer: the program's own store of list texts for cut, copy and paste. The system
// clipboard is never used.
#pragma once

#include <QStringList>

namespace tobrik {

class NameBuffer {
  public:
    static constexpr int kCapacity = 10000; // names kept by one cut or copy

    // The one buffer of the running program; it lives until the program ends.
    static NameBuffer& program();

    // How many names the buffer holds (at most kCapacity).
    int count() const { return int(names_.size()); }
    const QStringList& names() const { return names_; }
    void clear() { names_.clear(); }
    // Replaces the content with the first kCapacity of names; returns how many were kept.
    int store(QStringList names);

  private:
    QStringList names_;
};

} // namespace tobrik
