#include "cv-spec/objects_secrets.hpp"

#include "cv-spec/objects_read.hpp"
#include "cv-spec/objects_write.hpp"

#include <array>

namespace cv_spec::objects {

using nlohmann::json;
using namespace read;
using namespace write;

namespace read {

template <>
struct RecordTraits<SecretConstraints> {
    static constexpr FieldDesc fields[] = {
        field<&SecretConstraints::charset>("charset"),
        field<&SecretConstraints::max_length>("maxLength"),
    };
    static constexpr RecordDesc desc{"SecretConstraints", fields};
};

template <>
struct RecordTraits<SecretSource> {
    static constexpr FieldDesc fields[] = {
        required<&SecretSource::connection>("connection"),
        required<&SecretSource::path>("path"),
        field<&SecretSource::key>("key"),
    };
    static constexpr RecordDesc desc{"SecretSource", fields};
};

template <>
struct RecordTraits<Secret> {
    static constexpr FieldDesc fields[] = {
        field<&Secret::min_assurance>("minAssurance"),
        required<&Secret::grant>("grant"),
        field<&Secret::constraints>("constraints"),
        field<&Secret::source>("source"),
    };
    static constexpr RecordDesc desc{"Secret", fields};
};

template <>
struct RecordTraits<Viewport> {
    static constexpr FieldDesc fields[] = {
        required<&Viewport::width>("width"),
        required<&Viewport::height>("height"),
    };
    static constexpr RecordDesc desc{"Viewport", fields};
};

template <>
struct RecordTraits<Browser> {
    static constexpr FieldDesc fields[] = {
        required<&Browser::start_url>("startUrl"),
        field<&Browser::allow_hosts>("allowHosts"),
        field<&Browser::viewport>("viewport"),
    };
    static constexpr RecordDesc desc{"Browser", fields};
};

template <>
struct RecordTraits<Desktop> {
    static constexpr FieldDesc fields[] = {
        required<&Desktop::app>("app"),
    };
    static constexpr RecordDesc desc{"Desktop", fields};
};

template <>
struct RecordTraits<SecretRef> {
    static constexpr FieldDesc fields[] = {
        required<&SecretRef::secret_ref>("secretRef"),
    };
    static constexpr RecordDesc desc{"SecretRef", fields};
};

template <>
struct RecordTraits<Journey> {
    static constexpr FieldDesc fields[] = {
        required<&Journey::interval>("interval"),
        required<&Journey::timeout>("timeout"),
        required<&Journey::selector>("selector"),
        field<&Journey::browser>("browser"),
        field<&Journey::desktop>("desktop"),
        field<&Journey::secrets>("secrets"),
        required<&Journey::script>("script"),
        field<&Journey::evidence>("evidence"),
    };
    static constexpr RecordDesc desc{"Journey", fields};
};

}  // namespace read

Secret Secret::deserialize(const json& value) { return Reader<Secret>::read(value); }
Journey Journey::deserialize(const json& value) { return Reader<Journey>::read(value); }

json SecretConstraints::serialize() const {
    json out = json::object();
    put(out, "charset", charset);
    put_if_set(out, "maxLength", max_length);
    return out;
}

json SecretSource::serialize() const {
    json out = json::object();
    put(out, "connection", connection);
    put(out, "path", path);
    put_if_set(out, "key", key);
    return out;
}

json Secret::serialize() const {
    json out = json::object();
    put(out, "minAssurance", min_assurance);
    put(out, "grant", grant);
    put_if_set(out, "constraints", constraints);
    put_if_set(out, "source", source);
    return out;
}

json Viewport::serialize() const {
    json out = json::object();
    put(out, "width", width);
    put(out, "height", height);
    return out;
}

json Browser::serialize() const {
    json out = json::object();
    put(out, "startUrl", start_url);
    put(out, "allowHosts", allow_hosts);
    put_if_set(out, "viewport", viewport);
    return out;
}

json Desktop::serialize() const {
    json out = json::object();
    put(out, "app", app);
    return out;
}

json SecretRef::serialize() const {
    json out = json::object();
    put(out, "secretRef", secret_ref);
    return out;
}

json Journey::serialize() const {
    json out = json::object();
    put(out, "interval", interval);
    put(out, "timeout", timeout);
    put(out, "selector", selector);
    put_if_set(out, "browser", browser);
    put_if_set(out, "desktop", desktop);
    put_if_not_empty(out, "secrets", secrets);
    put(out, "script", script);
    put(out, "evidence", evidence);
    return out;
}

json secret_ref_map_to_json(const std::map<std::string, SecretRef>& secrets) { return to_value(secrets); }

}  // namespace cv_spec::objects
