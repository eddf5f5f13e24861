// SPDX-License-Identifier: MIT
#include "app/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace kv6240 {

namespace {

// Turns the user's request for a language into a Language and keeps the matching translator
// installed. ChooseLanguage settles the source and the fallback, and Translation then loads one
// catalogue for the result; its two flags record what was installed, and the destructor goes by
// them.
std::optional<Language> LanguageNamed(const QString& name) {
  const QString lower = name.toLower();
  if (lower == QLatin1String("zh")) return Language::Chinese;
  if (lower == QLatin1String("en")) return Language::English;
  return std::nullopt;
}

}  // namespace

LanguageChoice ChooseLanguage(const std::optional<QString>& option, const QString& environment) {
  const bool fromOption = option.has_value();
  // An empty environment value counts as unset, but an empty option does not: "--language=" goes
  // on to the lookup, fails there and is reported.
  if (!fromOption && environment.isEmpty()) return {};
  const QString& asked = fromOption ? *option : environment;
  if (const std::optional<Language> language = LanguageNamed(asked)) return {*language, {}};
  const QString where = fromOption ? QStringLiteral("--language") : QStringLiteral("KV6240_LANGUAGE");
  // Both texts go in through one arg() call, so a "%2" typed by the user is not itself replaced.
  return {Language::Chinese,
          QStringLiteral("kv6240-tool: unknown language '%1' in %2 (en or zh); the window stays Chinese")
              .arg(asked, where)};
}

Translation::Translation(Language language) {
  if (language == Language::Chinese) {
    toolkitTranslated_ =
        toolkit_.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(&toolkit_);
    return;
  }
  // Built into the program from translations/ (see app/CMakeLists.txt).
  ok_ = translator_.load(QStringLiteral(":/i18n/kv6240-tool_en.qm")) &&
        QCoreApplication::installTranslator(&translator_);
  installed_ = ok_;
}

Translation::~Translation() {
  if (installed_) QCoreApplication::removeTranslator(&translator_);
  // In the English case toolkitTranslated_ keeps its initial true although toolkit_ was never
  // loaded; the isEmpty() test keeps that translator out of the removal.
  if (toolkitTranslated_ && !toolkit_.isEmpty()) QCoreApplication::removeTranslator(&toolkit_);
}

}  // namespace kv6240
