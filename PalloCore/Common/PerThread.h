#pragma once

#include <QThreadStorage>

// One T for each thread, made by the thread's first local() and deleted when the thread ends.
//
// Use it instead of `thread_local` for a T with a destructor. glibc registers such a destructor
// under the dynamic loader's lock, which dlopen() holds until the module it loads and every library
// it brings are mapped and initialised; so the first use in a thread waits for any module loading
// meanwhile. At a start that is the address-book module, some forty libraries, which a busy machine
// takes up to a second to load: the first key's ranking waited for all of it. Qt keeps these values
// in a table of its own per thread, and takes no loader lock to do so.
template <typename T> class PerThread {
public:
    T &local() { return m_values.localData(); }

private:
    QThreadStorage<T> m_values;
};
