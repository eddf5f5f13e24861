// SPDX-License-Identifier: MIT
#pragma once
// The window's language: which one the user asked for, and the translation
// that puts it in place.

#include <QString>
#include <QTranslator>
#include <optional>

namespace kv6240 {

// The window's texts are written in Chinese; English is a translation.
enum class Language { Chinese, English };

struct LanguageChoice {
  Language language = Language::Chinese;
  QString problem;  // a line for standard error when the language asked for is unknown
};

// The window's language: the --language value if given, else that of
// KV6240_LANGUAGE if set and not empty, else Chinese. "en" and "zh", in
// either case. The system's locale plays no part, so the window is Chinese
// unless English is asked for; an unknown language gives Chinese and says so.
LanguageChoice ChooseLanguage(const std::optional<QString>& option, const QString& environment);

// The translation into a language, installed in the application while the
// object lives: the window's own texts into English (Chinese needs none),
// and the toolkit's own (its file dialogs, the text boxes' context menus)
// into Chinese, from Qt's translations as the system has them installed
// (Debian's qt6-translations-l10n).
class Translation {
 public:
  explicit Translation(Language language);
  ~Translation();
  Translation(const Translation&) = delete;
  Translation& operator=(const Translation&) = delete;

  // False when the program lacks the translation; the texts then stay Chinese.
  bool ok() const { return ok_; }
  // False when the toolkit's texts stay English in the Chinese window: the
  // system lacks Qt's Chinese translations.
  bool toolkitTranslated() const { return toolkitTranslated_; }

 private:
  QTranslator translator_;
  QTranslator toolkit_;
  bool installed_ = false;
  bool ok_ = true;
  bool toolkitTranslated_ = true;
};

}  // namespace kv6240
