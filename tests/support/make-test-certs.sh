#!/bin/bash
# Makes a throw-away certificate authority and the server certificates the TLS tests use, with openssl,
# into folder $1 (created when missing). Every file is PEM; one RSA key serves every server certificate.
#
#   ca.pem, ca.key          the authority the tests trust (--tls-ca)
#   server.pem, server.key  issued by it for 127.0.0.1, ::1 and localhost, valid now
#   wrongname.pem           issued by it for other.test only
#   expired.pem             issued by it for 127.0.0.1, valid only in January 2020
#   selfsigned.pem          for 127.0.0.1, signed by its own key
#   stranger-ca.pem         another authority, which issued
#   stranger.pem            a certificate for 127.0.0.1 that the tests' authority did not issue
# Each certificate's SHA-256 fingerprint is in NAME.sha256 ("AB:CD:...").
set -euo pipefail

dir=${1:?usage: make-test-certs.sh FOLDER}
mkdir -p "$dir"
cd "$dir"
command -v openssl >/dev/null || { echo "make-test-certs.sh: openssl is missing (scripts/deps.sh test)" >&2; exit 1; }
quiet() { "$@" >/dev/null 2>openssl.err || { cat openssl.err >&2; exit 1; }; }

local_names="subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost"
quiet openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out server.key
for ca in ca stranger-ca; do
    quiet openssl req -x509 -new -newkey rsa:2048 -nodes -keyout "$ca.key" -out "$ca.pem" -days 2 \
        -subj "/CN=Brevlo test authority $ca" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
done

# issue NAME CA SUBJECT_ALT_NAMES [START END]: a server certificate for server.key, signed by CA.
issue() {
    local name=$1 ca=$2 names=$3 start=${4:-} end=${5:-}
    quiet openssl req -new -key server.key -subj "/CN=Brevlo test server $name" -out "$name.csr"
    printf '%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' \
        "$names" >"$name.ext"
    if [[ -z $start ]]; then
        quiet openssl x509 -req -in "$name.csr" -CA "$ca.pem" -CAkey "$ca.key" -CAcreateserial -days 2 \
            -extfile "$name.ext" -out "$name.pem"
    else
        # Only "openssl ca" takes dates in the past.
        mkdir -p "ca-$name"
        : >"ca-$name/index.txt"
        cat >"ca-$name/ca.cnf" <<CNF
[ca]
default_ca = test
[test]
database = ca-$name/index.txt
new_certs_dir = ca-$name
serial = ca-$name/serial
default_md = sha256
policy = anything
copy_extensions = none
unique_subject = no
[anything]
commonName = supplied
CNF
        echo 01 >"ca-$name/serial"
        quiet openssl ca -batch -config "ca-$name/ca.cnf" -cert "$ca.pem" -keyfile "$ca.key" -in "$name.csr" \
            -startdate "$start" -enddate "$end" -extfile "$name.ext" -notext -out "$name.pem"
    fi
}
issue server ca "$local_names"
issue wrongname ca "subjectAltName=DNS:other.test"
issue expired ca "$local_names" 20200101000000Z 20200131000000Z
issue stranger stranger-ca "$local_names"
quiet openssl req -x509 -new -key server.key -out selfsigned.pem -days 2 -subj "/CN=Brevlo test self-signed" \
    -addext "$local_names"

for cert in *.pem; do
    openssl x509 -in "$cert" -noout -fingerprint -sha256 | sed 's/^.*=//' >"${cert%.pem}.sha256"
done
rm -f ./*.csr ./*.ext ./*.srl openssl.err
rm -rf ./ca-*/
# The servers run as user irc and read these files.
chmod 644 ./*.pem ./*.key
