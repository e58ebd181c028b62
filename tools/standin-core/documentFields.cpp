/*
 * Walks a configuration document and stops at the first member whose name is not in a table of
 * permitted names. The table is keyed by shape name; a shape lists the names an object may hold
 * and, for members that are looked into, the shape to go on with. findIn() picks the shape for an
 * object, tests its keys and calls itself for nested objects and arrays, while the path grows so
 * that the error can say where the member stands. Apart from "type", which selects the shape,
 * values are not judged: a number in place of text passes here. The table is built on first use
 * and only read afterwards.
 */
#include "documentFields.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

#include <initializer_list>
#include <utility>

namespace {

// The members an object may hold, and the shape of those whose value is an object or an array
// of objects. Shape names ending in "/" take the object's "type" after them.
struct Shape
{
    // A name has to be here even if it is also in nested, since findIn() tests this set first.
    QSet<QString> fields;
    // Member name -> shape name. A member without an entry is accepted whatever its value holds.
    QHash<QString, QString> nested;
};

// Each part is a list of names separated by spaces, so a shared group can be added as a part of
// its own. Empty pieces are dropped, which makes a leading space harmless, and the set merges a
// name found in two parts: "type tag" and " tag detour" give type, tag and detour.
Shape shape(std::initializer_list<const char *> parts, QHash<QString, QString> nested = {})
{
    Shape result{{}, std::move(nested)};
    for (const char *part : parts) {
        for (const QString &name : QString::fromLatin1(part).split(u' ', Qt::SkipEmptyParts))
            result.fields.insert(name);
    }
    return result;
}

Shape shape(const char *names, QHash<QString, QString> nested = {})
{
    // The braces select the overload that takes a list; without them this function would call
    // itself without end.
    return shape({names}, std::move(nested));
}

// Members shared by the outbounds and typed DNS servers that open connections. A shape that takes
// this group also needs withDial(), or the object under domain_resolver goes unchecked. The space
// at the start of each continued literal is needed: adjacent literals are joined as they stand,
// and "bind_address_no_port" would fuse with "routing_mark" into one name.
const char *const DialFields =
    " detour bind_interface inet4_bind_address inet6_bind_address bind_address_no_port"
    " routing_mark reuse_addr netns connect_timeout tcp_fast_open tcp_multi_path"
    " disable_tcp_keep_alive tcp_keep_alive tcp_keep_alive_interval udp_fragment domain_resolver"
    " network_strategy network_type fallback_network_type fallback_delay domain_strategy";
// Accepted by both inbound shapes, tun and mixed.
const char *const LegacyInboundFields = " sniff sniff_override_destination sniff_timeout"
                                        " domain_strategy udp_disable_domain_unmapping detour";
// Conditions shared by plain route rules and plain DNS rules. Logical rules leave them out: they
// hold a mode and a list of rules, and the conditions stand in those.
const char *const MatchFields =
    " type inbound ip_version network auth_user protocol client domain domain_suffix"
    " domain_keyword domain_regex source_ip_cidr source_ip_is_private ip_cidr ip_is_private"
    " source_port source_port_range port port_range process_name process_path process_path_regex"
    " package_name user user_id clash_mode network_type network_is_expensive"
    " network_is_constrained wifi_ssid wifi_bssid interface_address network_interface_address"
    " default_interface_address rule_set rule_set_ip_cidr_match_source"
    " rule_set_ipcidr_match_source invert";
// Pools the members of the different route actions, for plain and logical rules alike. Whether a
// member suits the action of its rule is therefore not tested. A name that is in MatchFields too,
// such as network_type, does no harm.
const char *const RouteActionFields =
    " action outbound override_address override_port network_strategy network_type"
    " fallback_network_type fallback_delay udp_disable_domain_unmapping udp_connect udp_timeout"
    " tls_fragment tls_fragment_fallback_delay tls_record_fragment method no_drop sniffer"
    " timeout server strategy disable_cache rewrite_ttl client_subnet";
// The same kind of pool for DNS rules, used by their plain and logical shapes.
const char *const DnsActionFields = " action server strategy disable_cache rewrite_ttl"
                                    " client_subnet method no_drop rcode answer ns extra";

// Supports a new type through one more entry, named by its prefix and the type, such as
// "outbound/" and "vless". A shape name used as a nested value needs a matching entry of its own,
// or, when it ends in "/", one for each type to be accepted; otherwise findIn() reports the object
// as unknown.
QHash<QString, Shape> buildShapes()
{
    const QHash<QString, QString> dialNested{{"domain_resolver", "resolver"}};
    // Adds domain_resolver to the nested members a shape has of its own. The map is taken by
    // value, so the caller's map stays as it was.
    auto withDial = [&dialNested](QHash<QString, QString> nested) {
        nested.insert(dialNested);
        return nested;
    };
    // Shared by the four DNS server types that run over TLS: tls, quic, https and h3.
    const QHash<QString, QString> tlsDns = withDial({{"tls", "tls"}});
    // Members that hold objects but have no nested entry are accepted unseen, for example
    // "headers", whose names are free, or the "rules" of an inline rule set. Logical rules name
    // their own rule prefix again, so rules may be nested to any depth.
    return {
        {"root",
         shape("$schema log dns ntp certificate endpoints inbounds outbounds route services"
               " experimental",
               {{"log", "log"},
                {"dns", "dns"},
                {"inbounds", "inbound/"},
                {"outbounds", "outbound/"},
                {"route", "route"},
                {"experimental", "experimental"}})},
        {"log", shape("disabled level output timestamp")},
        {"dns",
         shape("servers rules final reverse_mapping fakeip strategy disable_cache disable_expire"
               " independent_cache cache_capacity client_subnet",
               {{"servers", "dns-server/"}, {"rules", "dns-rule/"}})},
        {"dns-server/",
         shape("tag address address_resolver address_strategy strategy detour client_subnet")},
        {"dns-server/local", shape({"type tag prefer_go", DialFields}, withDial({}))},
        {"dns-server/udp", shape({"type tag server server_port", DialFields}, withDial({}))},
        {"dns-server/tcp", shape({"type tag server server_port", DialFields}, withDial({}))},
        {"dns-server/tls", shape({"type tag server server_port tls", DialFields}, tlsDns)},
        {"dns-server/quic", shape({"type tag server server_port tls", DialFields}, tlsDns)},
        {"dns-server/https",
         shape({"type tag server server_port path headers tls", DialFields}, tlsDns)},
        {"dns-server/h3",
         shape({"type tag server server_port path headers tls", DialFields}, tlsDns)},
        {"dns-rule/default",
         shape({MatchFields, "query_type ip_accept_any rule_set_ip_cidr_accept_empty outbound",
                DnsActionFields})},
        {"dns-rule/logical",
         shape({"type mode rules invert", DnsActionFields}, {{"rules", "dns-rule/"}})},
        {"inbound/tun",
         shape({"type tag interface_name mtu address auto_route iproute2_table_index"
                " iproute2_rule_index auto_redirect auto_redirect_input_mark"
                " auto_redirect_output_mark loopback_address strict_route route_address"
                " route_exclude_address route_address_set route_exclude_address_set"
                " include_interface exclude_interface include_uid include_uid_range"
                " exclude_uid exclude_uid_range include_android_user include_package"
                " exclude_package udp_timeout stack platform endpoint_independent_nat gso"
                " inet4_address inet6_address inet4_route_address inet6_route_address"
                " inet4_route_exclude_address inet6_route_exclude_address",
                LegacyInboundFields})},
        {"inbound/mixed",
         shape({"type tag listen listen_port bind_interface routing_mark reuse_addr netns"
                " tcp_fast_open tcp_multi_path udp_fragment udp_timeout users set_system_proxy",
                LegacyInboundFields})},
        {"outbound/direct",
         shape({"type tag override_address override_port", DialFields}, withDial({}))},
        {"outbound/selector", shape("type tag outbounds default interrupt_exist_connections")},
        {"outbound/urltest",
         shape("type tag outbounds url interval tolerance idle_timeout"
               " interrupt_exist_connections")},
        {"outbound/vless",
         shape({"type tag server server_port uuid flow network tls multiplex transport"
                " packet_encoding",
                DialFields},
               withDial({{"tls", "tls"}, {"transport", "transport/"}, {"multiplex", "mux"}}))},
        {"outbound/shadowsocks",
         shape({"type tag server server_port method password plugin plugin_opts network"
                " udp_over_tcp multiplex",
                DialFields},
               withDial({{"multiplex", "mux"}}))},
        {"outbound/hysteria2",
         shape({"type tag server server_port server_ports hop_interval up_mbps down_mbps obfs"
                " password network tls brutal_debug",
                DialFields},
               withDial({{"tls", "tls"}, {"obfs", "obfs"}}))},
        {"tls",
         shape("enabled disable_sni server_name insecure alpn min_version max_version"
               " cipher_suites curve_preferences certificate certificate_path"
               " certificate_public_key_sha256 client_certificate client_certificate_path"
               " client_key client_key_path fragment fragment_fallback_delay record_fragment ech"
               " utls reality",
               {{"utls", "utls"}, {"reality", "reality"}, {"ech", "ech"}})},
        {"utls", shape("enabled fingerprint")},
        {"reality", shape("enabled public_key short_id")},
        {"ech",
         shape("enabled config config_path query_server_name pq_signature_schemes_enabled"
               " dynamic_record_sizing_disabled")},
        {"mux", shape("enabled protocol max_connections min_streams max_streams padding brutal")},
        {"obfs", shape("type password")},
        {"transport/http", shape("type host path method headers idle_timeout ping_timeout")},
        {"transport/ws", shape("type path headers max_early_data early_data_header_name")},
        {"transport/quic", shape("type")},
        {"transport/grpc",
         shape("type service_name idle_timeout ping_timeout permit_without_stream")},
        {"transport/httpupgrade", shape("type host path headers")},
        {"route",
         shape("rules rule_set final find_process auto_detect_interface override_android_vpn"
               " default_interface default_mark default_domain_resolver"
               " default_network_strategy default_network_type default_fallback_network_type"
               " default_fallback_delay",
               {{"rules", "route-rule/"},
                {"rule_set", "rule-set/"},
                {"default_domain_resolver", "resolver"}})},
        {"route-rule/default", shape({MatchFields, RouteActionFields})},
        {"route-rule/logical",
         shape({"type mode rules invert", RouteActionFields}, {{"rules", "route-rule/"}})},
        {"rule-set/local", shape("type tag format path")},
        {"rule-set/remote", shape("type tag format url download_detour update_interval")},
        {"rule-set/inline", shape("type tag rules")},
        {"resolver", shape("server strategy disable_cache rewrite_ttl client_subnet")},
        {"experimental",
         shape("cache_file clash_api v2ray_api debug",
               {{"cache_file", "cache_file"}, {"clash_api", "clash_api"}})},
        {"cache_file", shape("enabled path cache_id store_fakeip store_rdrc rdrc_timeout")},
        {"clash_api",
         shape("external_controller external_ui external_ui_download_url"
               " external_ui_download_detour secret default_mode access_control_allow_origin"
               " access_control_allow_private_network store_mode store_selected store_fakeip"
               " cache_file cache_id")},
    };
}

const QHash<QString, Shape> &shapes()
{
    // A function-local static is initialized once, even when several threads arrive together. As
    // the table does not change afterwards, the iterators findIn() keeps during its recursion stay
    // valid.
    static const QHash<QString, Shape> table = buildShapes();
    return table;
}

// Rules are "logical" or plain; the others are named by their type, which a DNS server may omit
// in the legacy form.
QString typedShapeName(const QString &name, const QJsonObject &object)
{
    const QString type = object.value(QLatin1StringView("type")).toString();
    // A rule with no type or with an unfamiliar one falls to the default shape, so the type of a
    // rule cannot cause an unknown type error.
    if (name.endsWith(QLatin1StringView("-rule/")))
        return name + (type == QLatin1StringView("logical") ? "logical" : "default");
    // A rule set without a type is taken as inline, so its members are tested against tag and
    // rules.
    if (name == QLatin1StringView("rule-set/") && type.isEmpty())
        return name + QLatin1StringView("inline");
    // With no type the name stays as it is. "dns-server/" has an entry under that very name for
    // the legacy form; "outbound/" has none, so an outbound without a type is refused.
    return name + type;
}

// The path is empty at the top level, where the text stands without a leading colon.
QString prefixed(const QString &path, const QString &text)
{
    return path.isEmpty() ? text : path + QStringLiteral(": ") + text;
}

// Goes depth first and returns the first error, or empty text when the object and all it looks
// into are known. QJsonObject keeps its keys sorted, so "first" means key order and not the order
// in the file. An unknown member "foo" in the first outbound gives: outbounds[0]: json: unknown
// field "foo".
QString findIn(const QJsonObject &object, const QString &shapeName, const QString &path)
{
    const bool typed = shapeName.endsWith(u'/');
    const QString name = typed ? typedShapeName(shapeName, object) : shapeName;
    const auto found = shapes().constFind(name);
    // Reached by typed objects whose type has no entry. Dropping the slash turns the shape name
    // into readable text: "transport/" with type "tcp" gives "unknown transport type: tcp".
    if (found == shapes().cend()) {
        return prefixed(
            path,
            QStringLiteral("unknown %1 type: %2")
                .arg(shapeName.chopped(1), object.value(QLatin1StringView("type")).toString()));
    }
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // The name is tested before its value is entered, so an unknown member is reported itself
        // and not something inside it.
        if (!found->fields.contains(it.key()))
            return prefixed(path, QStringLiteral("json: unknown field \"%1\"").arg(it.key()));
        const QString nested = found->nested.value(it.key());
        if (nested.isEmpty())
            continue;
        // Dots join nested members and brackets hold the array index, as in
        // "outbounds[2].tls.utls".
        const QString memberPath = path.isEmpty() ? it.key() : path + u'.' + it.key();
        QString error;
        // An object and an array take the same shape, so a single object is accepted where a list
        // is usual. A value that is neither passes: a resolver may be given as plain text instead
        // of an object.
        if (it->isObject())
            error = findIn(it->toObject(), nested, memberPath);
        const QJsonArray array = it->toArray();
        // Does not run after an object, since toArray() then gives an empty array. Elements that
        // are not objects are skipped but still counted in the index.
        for (qsizetype i = 0; error.isEmpty() && i < array.size(); ++i) {
            if (array.at(i).isObject())
                error = findIn(array.at(i).toObject(), nested,
                               QStringLiteral("%1[%2]").arg(memberPath).arg(i));
        }
        if (!error.isEmpty())
            return error;
    }
    return {};
}

} // namespace

QString findUnknownField(const QJsonObject &root)
{
    // The empty path marks the top level, so errors there carry no location.
    return findIn(root, QStringLiteral("root"), {});
}
