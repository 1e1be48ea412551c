package idxlucene.solr;

import java.nio.charset.StandardCharsets;

import org.apache.lucene.index.IndexWriter;
import org.apache.lucene.util.BytesRef;
import org.apache.solr.common.SolrException;
import org.apache.solr.common.util.NamedList;
import org.apache.solr.core.SolrCore;
import org.apache.solr.request.SolrQueryRequest;
import org.apache.solr.response.SolrQueryResponse;
import org.apache.solr.update.processor.FieldMutatingUpdateProcessor;
import org.apache.solr.update.processor.FieldMutatingUpdateProcessorFactory;
import org.apache.solr.update.processor.FieldValueMutatingUpdateProcessor;
import org.apache.solr.update.processor.UpdateRequestProcessor;

/**
 * Cuts each text value of the selected fields to at most {@code maxBytes}
 * bytes of UTF-8, at a character boundary; a value that fits is left as it
 * is. Lucene refuses a term (and a sorted doc value) over 32766 bytes of
 * UTF-8, so a string field holds whole every value of up to that many
 * bytes, whatever its characters. Solr's own TruncateFieldUpdateProcessor
 * counts UTF-16 units instead, which is either too short for plain ASCII or
 * too long for other scripts.
 *
 * <pre>
 *   &lt;processor class="idxlucene.solr.Utf8TruncateFieldUpdateProcessorFactory"&gt;
 *     &lt;str name="typeName"&gt;string&lt;/str&gt;
 *     &lt;int name="maxBytes"&gt;32766&lt;/int&gt;
 *   &lt;/processor&gt;
 * </pre>
 *
 * Fields are selected as for every field-mutating processor (fieldName,
 * typeName, exclude ...); with none named, none is. {@code maxBytes}
 * defaults to Lucene's term limit.
 */
public final class Utf8TruncateFieldUpdateProcessorFactory
    extends FieldMutatingUpdateProcessorFactory {
  private static final String MAX_BYTES_PARAM = "maxBytes";

  private int maxBytes = IndexWriter.MAX_TERM_LENGTH;

  @Override
  public void init(NamedList<?> args) {
    Object param = args.remove(MAX_BYTES_PARAM);
    if (param != null) {
      if (!(param instanceof Number)) {
        throw new SolrException(SolrException.ErrorCode.SERVER_ERROR,
            "'" + MAX_BYTES_PARAM + "' must be an <int>");
      }
      maxBytes = ((Number) param).intValue();
      if (maxBytes < 0) {
        throw new SolrException(SolrException.ErrorCode.SERVER_ERROR,
            "'" + MAX_BYTES_PARAM + "' must not be negative");
      }
    }
    super.init(args);
  }

  @Override
  public FieldMutatingUpdateProcessor.FieldNameSelector getDefaultSelector(SolrCore core) {
    return FieldMutatingUpdateProcessor.SELECT_NO_FIELDS;
  }

  @Override
  public UpdateRequestProcessor getInstance(
      SolrQueryRequest req, SolrQueryResponse rsp, UpdateRequestProcessor next) {
    return FieldValueMutatingUpdateProcessor.valueMutator(getSelector(), next,
        value -> value instanceof CharSequence ? bound((CharSequence) value, maxBytes) : value);
  }

  /**
   * The value, or its longest prefix of whole characters that fits in
   * {@code maxBytes} bytes. Measured in Lucene's own UTF-8 (an unpaired
   * surrogate counts as the three bytes of U+FFFD it becomes), so the bound
   * is the one the index applies.
   */
  static Object bound(CharSequence value, int maxBytes) {
    // A UTF-16 unit becomes at most three bytes (a surrogate pair four).
    if (value.length() <= maxBytes / 3) return value;
    BytesRef utf8 = new BytesRef(value);
    if (utf8.length <= maxBytes) return value;
    int end = maxBytes;
    // Back to the first byte of the character the bound falls in.
    while (end > 0 && (utf8.bytes[utf8.offset + end] & 0xC0) == 0x80) end--;
    return new String(utf8.bytes, utf8.offset, end, StandardCharsets.UTF_8);
  }
}
