"""irctest controller that runs Brevlo against irctest's fake server.

Brevlo is started headless (QT_QPA_PLATFORM=offscreen) with command-line
options only: the server, the nick, the account and a password file that only
its owner may read. The binary is BREVLO_BIN, or build/src/brevlo of this
checkout.
"""

import os
from pathlib import Path
from typing import List, Optional, Type

from irctest import authentication, tls
from irctest.basecontrollers import (
    BaseClientController,
    DirectoryBasedController,
    NotImplementedByController,
)

DEFAULT_BINARY = Path(__file__).resolve().parents[2] / "build" / "src" / "brevlo"


class BrevloController(BaseClientController, DirectoryBasedController):
    software_name = "Brevlo"
    supported_sasl_mechanisms = {"PLAIN", "SCRAM-SHA-256"}
    supports_sts = False

    def run(
        self,
        hostname: str,
        port: int,
        auth: Optional[authentication.Authentication],
        tls_config: Optional[tls.TlsConfig] = None,
    ) -> None:
        if tls_config is not None and tls_config.enable:
            raise NotImplementedByController("TLS configuration")
        assert self.proc is None
        self.create_config()
        assert self.directory

        # The fake server listens on every address; Brevlo talks to it over
        # loopback.
        if hostname in ("", "0.0.0.0"):
            hostname = "127.0.0.1"
        (_, ident_port) = self.get_hostname_and_port()

        binary = os.environ.get("BREVLO_BIN", str(DEFAULT_BINARY))
        command: List[str] = [
            binary,
            "--server",
            f"{hostname}:{port}",
            "--nick",
            "brevlo",
            "--name",
            "Brevlo irctest",
            "--email",
            "brevlo@example.org",
            "--ident-port",
            str(ident_port),
            "--no-reconnect",
            "--no-notify",
            "--connect",
        ]
        if auth:
            if len(auth.mechanisms) != 1:
                raise NotImplementedByController("more than one SASL mechanism")
            mechanism = auth.mechanisms[0].to_string()
            if mechanism not in self.supported_sasl_mechanisms:
                raise NotImplementedByController(mechanism)
            command += ["--account", auth.username or "", "--sasl", mechanism]
            if auth.password is not None:
                password_file = self.directory / "password"
                password_file.touch(mode=0o600)
                password_file.chmod(0o600)
                password_file.write_text(auth.password + "\n", encoding="utf-8")
                command += ["--password-file", str(password_file)]
            # irctest's server is plain text, on loopback.
            command.append("--allow-plain-login")

        env = dict(os.environ)
        env["QT_QPA_PLATFORM"] = "offscreen"
        env["HOME"] = str(self.directory)
        env["XDG_CONFIG_HOME"] = str(self.directory / "config")
        env["XDG_RUNTIME_DIR"] = str(self.directory)
        self.directory.chmod(0o700)
        self.proc = self.execute(command, env=env)


def get_irctest_controller_class() -> Type[BrevloController]:
    return BrevloController
