/* A stand-in for the catalog's Telegraf parser module, for timing the
 * WebAssembly host: it speaks the test-bench exchange (ABI 1) on its
 * standard streams and parses every sample as InfluxDB line protocol.
 * The real module is built from Telegraf and comes only from the control
 * plane's catalog. Built for wasm32-wasi by ./build.sh --bench. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Reads a JSON request from standard input, decodes each sample's base64 data, parses it as line
   protocol and writes one JSON reply to standard output. main walks the request with scanner
   functions that take a position and return the next one; string_at and skip_value return NULL
   when the text ends too early. Texts are gathered in Bufs, which start zeroed and are reused by
   setting len to 0. put keeps a NUL after the contents, and the scanner relies on that NUL to
   stop. */
typedef struct {
    char *data;
    size_t len, cap;
} Buf;

/* Appending zero bytes still allocates and terminates, so after len = 0 a put of "" turns the
   buffer into a valid empty C string. s must not point into b's own storage, which realloc may
   move. */
static void put(Buf *b, const char *s, size_t n) {
    if (b->len + n + 1 > b->cap) {
        /* Capacity doubles until the contents and the NUL fit: with len 4000 and n 5000, 9001
           bytes are needed and 4096 grows to 16384. */
        size_t cap = b->cap ? b->cap : 4096;
        while (b->len + n + 1 > cap) cap *= 2;
        b->data = realloc(b->data, cap);
        if (!b->data) abort();
        b->cap = cap;
    }
    memcpy(b->data + b->len, s, n);
    b->len += n;
    b->data[b->len] = 0;
}
static void puts_(Buf *b, const char *s) { put(b, s, strlen(s)); }

static void put_json(Buf *b, const char *s, size_t n) {
    put(b, "\"", 1);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)s[i];
        if (c == '"' || c == '\\') {
            char esc[2] = {'\\', (char)c};
            put(b, esc, 2);
        } else if (c < 0x20) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", c);
            put(b, esc, 6);
        } else {
            put(b, (const char *)&c, 1);
        }
    }
    put(b, "\"", 1);
}

/* ---- the request: just enough JSON to find the samples and the time ---- */

static const char *ws(const char *p) {
    while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t') ++p;
    return p;
}

/* Reads a JSON string at p (at its quote) into out, unescaping \" \\ \/ \n
 * \t \r; returns the position after it, or NULL. */
static const char *string_at(const char *p, Buf *out) {
    if (*p != '"') return NULL;
    ++p;
    out->len = 0;
    /* An empty string never reaches a put in the loop, yet callers hand out->data to strcmp, so it
       must be terminated here. */
    put(out, "", 0);
    while (*p && *p != '"') {
        if (*p == '\\') {
            ++p;
            char c = *p == 'n' ? '\n' : *p == 't' ? '\t' : *p == 'r' ? '\r' : *p;
            /* A backslash as the last byte must stop here, before the step below would move past
               the terminating NUL. */
            if (!*p) return NULL;
            put(out, &c, 1);
            ++p;
        } else {
            const char *start = p;
            while (*p && *p != '"' && *p != '\\') ++p;
            put(out, start, (size_t)(p - start));
        }
    }
    return *p == '"' ? p + 1 : NULL;
}

/* Skips any JSON value at p; returns the position after it, or NULL. */
static const char *skip_value(const char *p) {
    p = ws(p);
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') p += *p == '\\' && p[1] ? 2 : 1;
        return *p ? p + 1 : NULL;
    }
    if (*p == '{' || *p == '[') {
        int depth = 0;
        /* Counts both bracket kinds in one depth. Strings are skipped whole, so brackets inside
           them don't count; the continue goes to the loop's test, where depth is still above 0. */
        do {
            if (*p == '"') {
                p = skip_value(p);
                if (!p) return NULL;
                continue;
            }
            if (*p == '{' || *p == '[') ++depth;
            if (*p == '}' || *p == ']') --depth;
            if (!*p) return NULL;
            ++p;
        } while (depth > 0);
        return p;
    }
    while (*p && *p != ',' && *p != '}' && *p != ']') ++p;
    return p;
}

static int b64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

/* Characters outside the alphabet, such as '=' padding, are skipped. For "TWE=", T and W give 12
   bits: 8 leave as 'M' and 4 stay. E makes 10, 'a' leaves, and the last 2 bits are dropped. */
static void b64_decode(const char *s, size_t n, Buf *out) {
    out->len = 0;
    put(out, "", 0);
    unsigned acc = 0;
    int bits = 0;
    for (size_t i = 0; i < n; ++i) {
        int v = b64_value((unsigned char)s[i]);
        if (v < 0) continue;
        acc = acc << 6 | (unsigned)v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            char c = (char)(acc >> bits & 0xff);
            put(out, &c, 1);
        }
    }
}

/* ---- line protocol ---- */

/* The next element of a line up to an unescaped `stop` (or the line's end);
 * escapes are kept out of the copy. */
static const char *element(const char *p, const char *end, const char *stops, Buf *out, int quoted_ok) {
    /* The returned position is at the stop character, not after it, so the caller can tell which
       one ended the element. */
    out->len = 0;
    put(out, "", 0);
    int quoted = 0;
    while (p < end) {
        /* The escaped character is copied before the tests below, so it neither ends the element
           nor toggles quoting. A backslash at the very end of the line is kept as itself. */
        if (*p == '\\' && p + 1 < end) {
            put(out, p + 1, 1);
            p += 2;
            continue;
        }
        /* The quotes themselves stay in the copy, because field_value recognises a string by its
           first one. */
        if (quoted_ok && *p == '"') quoted = !quoted;
        if (!quoted && strchr(stops, *p)) break;
        put(out, p, 1);
        ++p;
    }
    return p;
}

static void rfc3339(long long nanos, Buf *out) {
    time_t secs = (time_t)(nanos / 1000000000);
    long frac = (long)(nanos % 1000000000);
    struct tm tm;
    gmtime_r(&secs, &tm);
    char text[64];
    size_t n = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    /* The test also keeps the loop below from running forever on 0. For 1001000000 ns, frac is
       1000000; dropping six zeros leaves 1 with 3 digits, and padding gives ".001". */
    if (frac) {
        int digits = 9;
        while (frac % 10 == 0) frac /= 10, --digits;
        n += (size_t)snprintf(text + n, sizeof text - n, ".%0*ld", digits, frac);
    }
    text[n++] = 'Z';
    text[n] = 0;
    puts_(out, text);
}

/* A field value as JSON: integers (42i, 42u), floats, booleans, strings. */
static void field_value(const char *v, size_t n, Buf *out) {
    if (n >= 2 && v[0] == '"') {
        put_json(out, v + 1, n - 2);
        return;
    }
    if (n > 1 && (v[n - 1] == 'i' || v[n - 1] == 'u')) {
        put(out, v, n - 1);
        return;
    }
    if (n == 1 && (v[0] == 't' || v[0] == 'T')) return puts_(out, "true");
    if (n == 1 && (v[0] == 'f' || v[0] == 'F')) return puts_(out, "false");
    if (!strncmp(v, "true", n) || !strncmp(v, "True", n)) return puts_(out, "true");
    if (!strncmp(v, "false", n) || !strncmp(v, "False", n)) return puts_(out, "false");
    char text[64];
    /* The copy is cut at 63 bytes to fit text and gives strtod a terminated string. */
    snprintf(text, sizeof text, "%.*s", (int)(n < 63 ? n : 63), v);
    char *endp = NULL;
    double d = strtod(text, &endp);
    /* A value that is not a number to its last character, such as 1.5x, is passed on as a JSON
       string. */
    if (endp == text || *endp) return put_json(out, v, n);
    /* Seventeen significant digits are enough to read the same double back; 0.1 is written as
       0.10000000000000001. */
    snprintf(text, sizeof text, "%.17g", d);
    puts_(out, text);
}

/* Parses one sample; appends its metrics and line protocol to the reply.
 * Returns 0, or -1 with `error` set. */
static int parse_sample(const char *data, size_t len, const char *default_time, Buf *metrics, Buf *lines,
                        Buf *error) {
    /* Scratch buffers shared by all lines of the sample and freed once, after the loop, on success
       and failure alike. */
    Buf measurement = {0}, key = {0}, value = {0}, tags = {0}, fields = {0};
    int count = 0, line_no = 0, rc = 0;
    const char *p = data, *end = data + len;
    while (p < end) {
        const char *eol = memchr(p, '\n', (size_t)(end - p));
        if (!eol) eol = end;
        ++line_no;
        const char *q = p;
        while (q < eol && (*q == ' ' || *q == '\t' || *q == '\r')) ++q;
        /* Blank and comment lines yield no metric but have been counted, so an error still reports
           the line's place in the sample. */
        if (q == eol || *q == '#') {
            p = eol + 1;
            continue;
        }
        /* Trimming the end accepts CRLF input and keeps a trailing space from being taken for the
           start of a timestamp. */
        const char *line_end = eol;
        while (line_end > q && (line_end[-1] == '\r' || line_end[-1] == ' ' || line_end[-1] == '\t')) --line_end;
        q = element(q, line_end, ", ", &measurement, 0);
        tags.len = fields.len = 0;
        /* A line without tags puts nothing more here, and tags.data is later read as a C string,
           so the previous line's text must be cut off. */
        put(&tags, "", 0);
        put(&fields, "", 0);
        while (q < line_end && *q == ',') {
            q = element(q + 1, line_end, "=", &key, 0);
            if (q >= line_end) goto bad;
            q = element(q + 1, line_end, ", ", &value, 0);
            puts_(&tags, tags.len ? "," : "");
            put_json(&tags, key.data, key.len);
            puts_(&tags, ":");
            put_json(&tags, value.data, value.len);
        }
        if (q >= line_end || *q != ' ' || !measurement.len) goto bad;
        ++q;
        int nfields = 0;
        do {
            /* q is at the first field on entry, but at the separating comma on each later pass. */
            if (nfields) ++q;
            q = element(q, line_end, "=", &key, 0);
            if (q >= line_end || !key.len) goto bad;
            q = element(q + 1, line_end, ", ", &value, 1);
            if (!value.len) goto bad;
            puts_(&fields, fields.len ? "," : "");
            put_json(&fields, key.data, key.len);
            puts_(&fields, ":");
            field_value(value.data, value.len, &fields);
            ++nfields;
        } while (q < line_end && *q == ',');
        Buf time_text = {0};
        if (q < line_end && *q == ' ') {
            char *endp = NULL;
            long long nanos = strtoll(q + 1, &endp, 10);
            /* The number must reach exactly to the trimmed end of the line, so trailing text after
               the timestamp is an error. Nothing is in time_text yet, so the jump leaks nothing. */
            if (endp == q + 1 || endp != line_end) goto bad;
            rfc3339(nanos, &time_text);
        } else {
            puts_(&time_text, default_time);
        }
        puts_(metrics, count ? "," : "");
        puts_(metrics, "{\"name\":");
        put_json(metrics, measurement.data, measurement.len);
        puts_(metrics, ",\"tags\":{");
        puts_(metrics, tags.data);
        puts_(metrics, "},\"fields\":{");
        puts_(metrics, fields.data);
        puts_(metrics, "},\"time\":");
        put_json(metrics, time_text.data, time_text.len);
        puts_(metrics, "}");
        free(time_text.data);
        /* The reply's line protocol is the input line itself with its escapes, less trailing
           blanks, not a rebuilt form. */
        put(lines, p, (size_t)(line_end - p));
        put(lines, "\n", 1);
        ++count;
        p = eol + 1;
        continue;
    bad:
        /* One bad line fails the whole sample. Metrics of earlier lines stay in the buffer, but
           main uses them only when the result is 0. */
        error->len = 0;
        char text[96];
        snprintf(text, sizeof text, "metric parse error: expected field at 1:%d", line_no);
        puts_(error, text);
        rc = -1;
        break;
    }
    free(measurement.data), free(key.data), free(value.data), free(tags.data), free(fields.data);
    return rc;
}

int main(void) {
    Buf in = {0};
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, stdin)) > 0) put(&in, chunk, n);
    /* With no input the loop above never allocates, and ws needs a string to read. */
    if (!in.data) put(&in, "", 0);

    Buf reply = {0}, name = {0}, data64 = {0}, raw = {0}, metrics = {0}, lines = {0}, error = {0}, key = {0};
    Buf default_time = {0};
    puts_(&default_time, "1970-01-01T00:00:00Z");
    puts_(&reply, "{\"abi\":1,\"telegraf_version\":\"stand-in\",\"results\":[");

    /* The request's top-level keys: default_time first (it precedes the
     * samples), then each sample in turn. */
    const char *p = ws(in.data);
    if (*p != '{') {
        fputs("{\"abi\":1,\"error\":\"the request is no JSON object\"}\n", stdout);
        return 0;
    }
    ++p;
    int results = 0;
    while (*(p = ws(p)) && *p != '}') {
        p = string_at(p, &key);
        if (!p) break;
        p = ws(p);
        if (*p != ':') break;
        p = ws(p + 1);
        if (!strcmp(key.data, "default_time") && *p == '"') {
            p = string_at(p, &default_time);
        } else if (!strcmp(key.data, "samples") && *p == '[') {
            p = ws(p + 1);
            while (p && *p == '{') {
                ++p;
                /* Cleared for each sample, so one that lacks a key doesn't inherit the previous
                   sample's value. */
                name.len = data64.len = 0;
                put(&name, "", 0);
                put(&data64, "", 0);
                while (p && *(p = ws(p)) == '"') {
                    p = string_at(p, &key);
                    if (!p) break;
                    p = ws(ws(p) + 1);
                    if (!strcmp(key.data, "name")) p = string_at(p, &name);
                    else if (!strcmp(key.data, "data_b64")) p = string_at(p, &data64);
                    else p = skip_value(p);
                    if (p && *(p = ws(p)) == ',') ++p;
                }
                if (!p || *p != '}') break;
                p = ws(p + 1);
                if (*p == ',') p = ws(p + 1);

                b64_decode(data64.data, data64.len, &raw);
                metrics.len = lines.len = 0;
                /* A sample with only blanks or comments adds nothing, and metrics.data must then
                   read as an empty string to give "metrics":[]. */
                put(&metrics, "", 0);
                put(&lines, "", 0);
                const int rc = parse_sample(raw.data, raw.len, default_time.data, &metrics, &lines, &error);
                puts_(&reply, results++ ? ",{\"sample\":" : "{\"sample\":");
                put_json(&reply, name.data, name.len);
                puts_(&reply, ",\"metrics\":[");
                if (rc == 0) puts_(&reply, metrics.data);
                puts_(&reply, "],\"line_protocol\":");
                if (rc == 0) put_json(&reply, lines.data, lines.len);
                else puts_(&reply, "\"\"");
                puts_(&reply, ",\"warnings\":[],\"error\":");
                if (rc == 0) puts_(&reply, "null}");
                else put_json(&reply, error.data, error.len), puts_(&reply, "}");
            }
            if (p && *p == ']') ++p;
        } else {
            p = skip_value(p);
        }
        if (!p) break;
        p = ws(p);
        if (*p == ',') ++p;
    }
    /* Reached also after a break on malformed input, so the reply is closed with the results
       gathered so far. */
    puts_(&reply, "]}\n");
    fwrite(reply.data, 1, reply.len, stdout);
    return 0;
}
