"""A loopback stand-in for the hosted backend, enough for the account previews to show a
signed-in user: password sign-in of one account (deniz@example.com, password "preview"),
its `user_security_status` row, and an empty answer to every other table, procedure or
function. With --no-password the account has no password (its only identity is Google's).
Prints its port."""
import http.server
import json
import sys
import urllib.parse

from loopback import serve

EMAIL = "deniz@example.com"
PASSWORD = "preview"
USER_ID = "5d7c1f2e-0000-4000-8000-000000000001"
HAS_PASSWORD = "--no-password" not in sys.argv


def user():
    provider = "email" if HAS_PASSWORD else "google"
    return {"id": USER_ID, "email": EMAIL, "user_metadata": {"full_name": "Deniz Yılmaz"},
            "identities": [{"provider": provider, "user_id": USER_ID}]}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self, status, value):
        body = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            return json.loads(raw or b"{}")
        except ValueError:
            return {}

    def do_POST(self):
        path = urllib.parse.urlparse(self.path).path
        request = self.body()
        if path == "/auth/v1/token":
            if request.get("email") == EMAIL and request.get("password") == PASSWORD:
                self.answer(200, {"access_token": "preview-access", "token_type": "bearer",
                                  "expires_in": 3600, "refresh_token": "preview-refresh", "user": user()})
            else:
                self.answer(400, {"error": "invalid_grant", "error_description": "Invalid login credentials"})
            return
        self.answer(200, [])

    def do_GET(self):
        path = urllib.parse.urlparse(self.path).path
        if path == "/auth/v1/user":
            self.answer(200, user())
        elif path == "/rest/v1/user_security_status":
            self.answer(200, [{"has_password": HAS_PASSWORD}])
        else:
            self.answer(200, [])

    def do_PATCH(self):
        self.body()
        self.answer(200, [])

    do_DELETE = do_PATCH

    def log_message(self, *args):
        pass


if __name__ == "__main__":
    sys.path.insert(0, __file__.rsplit("/", 1)[0])
    serve(Handler)
