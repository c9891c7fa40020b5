/*
 * Finds the Latin key at a physical key by asking a keymap that xkbcommon compiles from layout
 * names. The constructor compiles once; lookups then walk the key's layouts in order and take the
 * first unshifted Latin-1 symbol. When that finds nothing, a second keymap built from the US
 * layout answers, which also covers a first keymap that failed to compile.
 */
#include "Pallo/Navigation/LatinKeymap.h"

#include <QChar>
#include <QLoggingCategory>

#include <xkbcommon/xkbcommon.h>

Q_LOGGING_CATEGORY(lcLatinKeymap, "com.corvane.Pallo.keys")

namespace {

// Latin-1 keysyms are the Latin-1 code points themselves.
bool isLatinKeysym(xkb_keysym_t sym) { return (sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff); }

// Qt names a Latin-1 key by its upper-case character where that is Latin-1 too ("ß" and "ÿ" stay).
Qt::Key qtKeyOfLatinKeysym(xkb_keysym_t sym)
{
    // Keysym 0x61 (a) becomes 0x41, which is Qt::Key_A. Keysym 0xff (ÿ) upper-cases to U+0178,
    // past Latin-1, so the keysym itself is returned.
    const char16_t upper = QChar(char16_t(sym)).toUpper().unicode();
    return Qt::Key(upper <= 0xff ? upper : sym);
}

} // namespace

void LatinKeymap::KeymapDeleter::operator()(xkb_keymap *keymap) const { xkb_keymap_unref(keymap); }

LatinKeymap::LatinKeymap(const QString &layouts, const QString &variants)
{
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) {
        qCWarning(lcLatinKeymap, "no XKB context: commands match the keys of the active layout");
        return;
    }
    // XKB's own messages would repeat ours.
    xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);
    // The rule names hold bare pointers into these two arrays, so both must live until the keymap
    // is compiled.
    const QByteArray layoutNames = layouts.toUtf8();
    const QByteArray variantNames = variants.toUtf8();
    xkb_rule_names names{};
    names.layout = layoutNames.isEmpty() ? nullptr : layoutNames.constData();
    names.variant = variantNames.isEmpty() ? nullptr : variantNames.constData();
    m_keymap.reset(xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    xkb_context_unref(context); // the keymap keeps what it needs
    if (!m_keymap) {
        qCWarning(lcLatinKeymap, "XKB cannot compile the layouts \"%s\" (variants \"%s\")",
                  layoutNames.constData(), variantNames.constData());
    }
    m_isUS = layouts == QLatin1String("us") && variants.isEmpty();
}

LatinKeymap::~LatinKeymap() = default;

const LatinKeymap &LatinKeymap::standard()
{
    static const LatinKeymap keymap;
    return keymap;
}

Qt::Key LatinKeymap::latinKey(quint32 keycode) const
{
    const Qt::Key own = ownLatinKey(keycode);
    // For the US layout the fallback would give the same answer, so an unknown key is final here.
    if (own != Qt::Key_unknown || m_isUS) {
        return own;
    }
    static const LatinKeymap us(QStringLiteral("us"));
    return us.ownLatinKey(keycode);
}

Qt::Key LatinKeymap::ownLatinKey(quint32 keycode) const
{
    // The null test must come first, since the range calls read the keymap.
    if (!m_keymap || keycode < xkb_keymap_min_keycode(m_keymap.get()) ||
        keycode > xkb_keymap_max_keycode(m_keymap.get())) {
        return Qt::Key_unknown;
    }
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(m_keymap.get(), keycode);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        const xkb_keysym_t *syms = nullptr;
        // The unshifted level: a letter's key is the letter whatever Shift does.
        const int count = xkb_keymap_key_get_syms_by_level(m_keymap.get(), keycode, layout, 0, &syms);
        // A key with no symbol or several at this level is skipped. With "ru,us", keycode 24 gives
        // a Cyrillic symbol in layout 0, then 0x71 (q) in layout 1, so the result is Qt::Key_Q.
        if (count == 1 && isLatinKeysym(syms[0])) {
            return qtKeyOfLatinKeysym(syms[0]);
        }
    }
    return Qt::Key_unknown;
}
