#!/usr/bin/env bash
# build-deps.sh TOOLS ZLIB-SOURCE CURL-SOURCE PREFIX: zlib and a minimal
# libcurl, static, for the target that the zig wrappers in TOOLS build for,
# installed into PREFIX. Called by build-router.sh, which keeps PREFIX in its
# cache under a name made from this file's digest and the sources' versions.
#
# libcurl: plain HTTP and HTTP proxies with Basic credentials, IPv6, and the
# threaded resolver (a probe's name lookup must end within its second); no
# TLS, no other protocol, no compression (the daemon decodes gzip itself).
# Its texts stay on: the daemon shows libcurl's error messages, which must
# read as on Debian.
set -euo pipefail
tools=$1 zlib=$2 curl=$3 prefix=$4
export CC="$tools/cc" AR="$tools/ar" RANLIB="$tools/ranlib"
export CFLAGS="-Os -ffunction-sections -fdata-sections"
jobs=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp -a "$zlib" "$work/zlib"
(cd "$work/zlib" && ./configure --static --prefix="$prefix" && make -j"$jobs" libz.a &&
  make install)

cp -a "$curl" "$work/curl"
triple=$("$tools/cc" -dumpmachine)
(cd "$work/curl" && ./configure --host="$triple" --build="$(uname -m)-pc-linux-gnu" \
    --prefix="$prefix" --disable-shared --enable-static --disable-dependency-tracking \
    --enable-http --enable-proxy --enable-ipv6 --enable-threaded-resolver \
    --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
    --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
    --disable-gopher --disable-mqtt --disable-manual --disable-ntlm --disable-ntlm-wb \
    --disable-crypto-auth --disable-tls-srp --disable-websockets \
    --disable-cookies --disable-alt-svc --disable-hsts --disable-doh --disable-mime \
    --disable-netrc --disable-progress-meter --disable-dnsshuffle --disable-get-easy-options \
    --disable-headers-api --disable-libcurl-option --disable-unix-sockets --disable-ares \
    --without-ssl --without-zlib --without-brotli --without-zstd --without-libpsl \
    --without-libidn2 --without-nghttp2 --without-nghttp3 --without-ngtcp2 --without-librtmp \
    --without-libssh2 --without-libssh --without-libgsasl --without-ca-bundle --without-ca-path &&
  make -j"$jobs" -C lib && make -C lib install && make -C include install &&
  install -D -m 644 libcurl.pc "$prefix/lib/pkgconfig/libcurl.pc")
