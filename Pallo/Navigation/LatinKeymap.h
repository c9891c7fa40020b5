#pragma once

#include <QString>
#include <Qt>

#include <memory>

struct xkb_keymap;

// Which Latin key sits at a physical key: the keyboard layouts as XKB compiles them, asked by
// keycode (the X and Wayland keycode, evdev code + 8, which Qt gives as a key event's native scan
// code). The first layout that puts a Latin character on the key answers; when none does (a
// Cyrillic or Greek layout alone), the US layout does, so commands always have a Latin key.
// Immutable once built; any thread.
class LatinKeymap {
public:
    // `layouts` and `variants` as XKB names them, comma-separated in the user's order ("ru,us",
    // ",phonetic"). Empty layouts: XKB's defaults (XKB_DEFAULT_LAYOUT, else the US layout).
    explicit LatinKeymap(const QString &layouts = {}, const QString &variants = {});
    ~LatinKeymap();
    LatinKeymap(const LatinKeymap &) = delete;
    LatinKeymap &operator=(const LatinKeymap &) = delete;

    // XKB's default layouts, built once on first use. The desktop's own layout list is not read
    // here: key events carrying Ctrl already name the first Latin layout's key (Qt looks it up
    // over the desktop's layouts), so this serves keys pressed without Ctrl.
    static const LatinKeymap &standard();

    // Whether XKB could compile the layouts (its data files are missing, or a name is unknown).
    bool isValid() const { return m_keymap != nullptr; }
    // The Latin key (a Qt key of a Latin-1 character, letters upper-case) at `keycode`;
    // Qt::Key_unknown for a key that types no Latin character in any layout (Escape, F1) or an
    // unknown keycode.
    Qt::Key latinKey(quint32 keycode) const;

private:
    struct KeymapDeleter {
        void operator()(xkb_keymap *keymap) const;
    };
    Qt::Key ownLatinKey(quint32 keycode) const;

    std::unique_ptr<xkb_keymap, KeymapDeleter> m_keymap;
    bool m_isUS = false;
};
