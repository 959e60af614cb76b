/*
 * Turns a journal column layout into compact JSON text and back. Encoding writes only what departs
 * from the standard layout, so an unchanged one becomes {"v":1}. Decoding returns the standard
 * layout when the text is absent, is not a JSON object or has another version; otherwise it drops
 * unusable entries one by one and hands the rest to JournalTableLayout::create. Both directions
 * rely on journalColumnKey and journalColumnOfKey staying inverse to each other.
 */
#include "modules/procedure_log/data/journal_table_layout_codec.h"

#include <QtCore/qjsonarray.h>
#include <QtCore/qjsondocument.h>
#include <QtCore/qjsonobject.h>

#include <cstdint>

namespace client::procedure_log {

namespace {

void appendKey(std::string& out, JournalTableColumn column) {
  // Keys are plain lower-case words: nothing to escape.
  out += '"';
  out += journalColumnKey(column);
  out += '"';
}

}  // namespace

std::string JournalTableLayoutCodec::encode(const JournalTableLayout& layout) {
  std::string out = R"({"v":1)";
  if (layout.columns() != JournalTableLayout::standard().columns()) {
    out += R"(,"columns":[)";
    bool first = true;
    for (JournalTableColumn column : layout.columns()) {
      if (!first) out += ',';
      first = false;
      appendKey(out, column);
    }
    out += ']';
  }
  if (!layout.widths().empty()) {
    out += R"(,"widths":{)";
    bool first = true;
    for (const auto& [column, width] : layout.widths()) {
      if (!first) out += ',';
      first = false;
      appendKey(out, column);
      out += ':';
      // The cast drops the fraction: a width of 120.9 is stored as 120 and comes back as 120.
      out += std::to_string(static_cast<std::int64_t>(width));
    }
    out += '}';
  }
  out += '}';
  return out;
}

JournalTableLayout JournalTableLayoutCodec::decode(std::optional<std::string_view> text) {
  if (!text || text->empty()) return JournalTableLayout::standard();
  QJsonParseError error{};
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(text->data(), static_cast<qsizetype>(text->size())), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return JournalTableLayout::standard();
  const QJsonObject object = document.object();
  const QJsonValue version = object.value(QStringLiteral("v"));
  // The comparison is numeric, so 1 and 1.0 pass, while the string "1" or the number 2 gives the
  // standard layout.
  if (!version.isDouble() || version.toDouble() != 1) return JournalTableLayout::standard();

  // Stays unset unless "columns" is an array, which keeps an omitted list distinct from an empty
  // one when both reach create.
  std::optional<JournalTableLayout::Columns> columns;
  const QJsonValue listed = object.value(QStringLiteral("columns"));
  if (listed.isArray()) {
    columns.emplace();
    for (const QJsonValue& element : listed.toArray()) {
      if (!element.isString()) continue;
      if (auto column = journalColumnOfKey(element.toString().toStdString())) columns->push_back(*column);
    }
  }
  JournalTableLayout::Widths widths;
  const QJsonValue sized = object.value(QStringLiteral("widths"));
  if (sized.isObject()) {
    const QJsonObject entries = sized.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (!it.value().isDouble()) continue;
      if (auto column = journalColumnOfKey(it.key().toStdString())) widths[*column] = it.value().toDouble();
    }
  }
  return JournalTableLayout::create(columns, widths);
}

}  // namespace client::procedure_log
