#!/usr/bin/python3
"""A strict OAuth 2.0 provider on loopback for the end-to-end tests, on oauthlib's Server.

Reads its set-up as one JSON line on stdin:
  {"clients": {"ID": {"secret": "..." | null, "grants": [...], "response_types": [...],
                      "pkce": bool, "expires_in": N, "redirect_uri": "...",
                      "answer_by": "script"}},
   "users": {"NAME": "PASSWORD"}}
and prints {"url": BASE, "elsewhere": OTHER_BASE} once both servers listen on 127.0.0.1.

  GET  /authorize      the sign-in page; it posts its own form by script (?tamper=state
                       makes the answer carry another state); the answer is a 302 to the
                       client's redirect URI, or for "answer_by": "script" a page whose
                       script sets location to it
  POST /token          the token endpoint
  POST /token-307      307 to the same path on another port, which counts what reaches it
  POST /silent         never answers
  GET  /resource       200 with a valid bearer token, else 401
  GET  /stats          token calls by grant type, reuse detections, what reached elsewhere
  GET  /issued         every secret value handed out or received, for the tests' secrets scan
"""
import base64
import hmac
import html
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlencode, urlsplit, urlunsplit

from oauthlib.oauth2 import RequestValidator, Server

REDIRECT_URI = 'https://127.0.0.1/callback'
SCOPES = {'read', 'write', 'openid', 'profile'}

setup = json.loads(sys.stdin.readline())
CLIENTS = setup['clients']
USERS = setup['users']

lock = threading.RLock()
codes = {}      # code -> what the sign-in granted
access = {}     # access token -> grant
refresh = {}    # refresh token -> grant
revoked = set()  # grant families ended by a reused refresh token or code
stats = {'token_calls': {}, 'reuse_detected': 0, 'elsewhere': 0, 'silent': 0, 'resource': {'200': 0, '401': 0}}
issued = set()


def redirect_uri_of(client_id):
    return CLIENTS.get(client_id or '', {}).get('redirect_uri', REDIRECT_URI)


class Client:
    def __init__(self, client_id):
        self.client_id = client_id


def basic_credentials(request):
    header = request.headers.get('Authorization', '')
    if not header.startswith('Basic '):
        return None
    try:
        client_id, _, secret = base64.b64decode(header[6:]).decode('utf-8').partition(':')
    except ValueError:
        return ('', '')
    return (client_id, secret)


class Validator(RequestValidator):
    def client_authentication_required(self, request, *args, **kwargs):
        basic = basic_credentials(request)
        client = CLIENTS.get(basic[0] if basic else request.client_id)
        return client is None or client.get('secret') is not None

    def authenticate_client(self, request, *args, **kwargs):
        basic = basic_credentials(request)
        client_id, secret = basic if basic else (request.client_id, request.client_secret)
        client = CLIENTS.get(client_id or '')
        if not client or client.get('secret') is None:
            return False
        if not hmac.compare_digest(client['secret'].encode(), (secret or '').encode()):
            return False
        # Credentials in both places at once are refused (RFC 6749 2.3).
        if basic and request.client_secret:
            return False
        request.client_id = client_id
        request.client = Client(client_id)
        return True

    def authenticate_client_id(self, client_id, request, *args, **kwargs):
        client = CLIENTS.get(client_id or '')
        if not client or client.get('secret') is not None:
            return False
        request.client = Client(client_id)
        return True

    def validate_client_id(self, client_id, request, *args, **kwargs):
        return client_id in CLIENTS

    def validate_redirect_uri(self, client_id, redirect_uri, request, *args, **kwargs):
        return redirect_uri == redirect_uri_of(client_id)

    def get_default_redirect_uri(self, client_id, request, *args, **kwargs):
        return redirect_uri_of(client_id)

    def validate_response_type(self, client_id, response_type, client, request, *args, **kwargs):
        return response_type in CLIENTS[client_id].get('response_types', [])

    def validate_grant_type(self, client_id, grant_type, client, request, *args, **kwargs):
        return grant_type in CLIENTS[client_id].get('grants', [])

    def validate_scopes(self, client_id, scopes, client, request, *args, **kwargs):
        return set(scopes) <= SCOPES

    def get_default_scopes(self, client_id, request, *args, **kwargs):
        return ['read']

    def is_pkce_required(self, client_id, request):
        return bool(CLIENTS.get(client_id, {}).get('pkce'))

    def save_authorization_code(self, client_id, code, request, *args, **kwargs):
        with lock:
            issued.add(code['code'])
            codes[code['code']] = {
                'client_id': client_id, 'redirect_uri': request.redirect_uri, 'scopes': request.scopes,
                'user': request.user, 'challenge': request.code_challenge,
                'method': request.code_challenge_method, 'used': False, 'family': code['code'],
            }

    def get_code_challenge(self, code, request):
        return codes.get(code, {}).get('challenge')

    def get_code_challenge_method(self, code, request):
        return codes.get(code, {}).get('method')

    def validate_code(self, client_id, code, client, request, *args, **kwargs):
        with lock:
            grant = codes.get(code)
            if not grant or grant['client_id'] != client_id:
                return False
            if grant['used']:
                # A code presented twice ends everything it was exchanged for.
                revoked.add(grant['family'])
                return False
            request.user = grant['user']
            request.scopes = grant['scopes']
            request.family = grant['family']
            return True

    def confirm_redirect_uri(self, client_id, code, redirect_uri, client, request, *args, **kwargs):
        return codes.get(code, {}).get('redirect_uri') == redirect_uri

    def invalidate_authorization_code(self, client_id, code, request, *args, **kwargs):
        with lock:
            codes[code]['used'] = True

    def validate_user(self, username, password, client, request, *args, **kwargs):
        expected = USERS.get(username)
        if expected is None or not hmac.compare_digest(expected.encode(), (password or '').encode()):
            return False
        request.user = username
        return True

    def validate_refresh_token(self, refresh_token, client, request, *args, **kwargs):
        with lock:
            grant = refresh.get(refresh_token)
            if not grant or grant['client_id'] != client.client_id or grant['family'] in revoked:
                return False
            if grant['used']:
                # Reuse detection: a spent refresh token revokes its whole grant.
                stats['reuse_detected'] += 1
                revoked.add(grant['family'])
                return False
            grant['used'] = True
            request.user = grant['user']
            request.family = grant['family']
            return True

    def get_original_scopes(self, refresh_token, request, *args, **kwargs):
        return refresh[refresh_token]['scopes']

    def rotate_refresh_token(self, request):
        return True

    def save_bearer_token(self, token, request, *args, **kwargs):
        with lock:
            family = getattr(request, 'family', None) or token['access_token']
            grant = {'client_id': request.client_id, 'scopes': request.scopes, 'user': request.user,
                     'family': family, 'expires': time.time() + token['expires_in'], 'used': False}
            access[token['access_token']] = grant
            issued.add(token['access_token'])
            if 'refresh_token' in token:
                refresh[token['refresh_token']] = dict(grant)
                issued.add(token['refresh_token'])

    def validate_bearer_token(self, token, scopes, request):
        with lock:
            grant = access.get(token or '')
            if not grant or grant['family'] in revoked or time.time() > grant['expires']:
                return False
            request.user = grant['user']
            request.scopes = grant['scopes']
            return True


def expires_in(request):
    return CLIENTS.get(request.client_id or '', {}).get('expires_in', 3600)


server = Server(Validator(), token_expires_in=expires_in)


def sign_in_page(query, error=''):
    hidden = ''.join(
        f'<input type="hidden" name="{html.escape(k)}" value="{html.escape(v)}">' for k, v in parse_qsl(query, keep_blank_values=True))
    user, password = next(iter(USERS.items()))
    return f'''<!doctype html><html><head><title>Sign in</title></head><body>
<h1>Sign in</h1><p>{html.escape(error)}</p>
<form id="f" method="post" action="/authorize">{hidden}
<input name="username" value="{html.escape(user)}"><input name="password" type="password" value="{html.escape(password)}">
<button>Allow</button></form>
<script>setTimeout(() => document.getElementById('f').submit(), 50)</script></body></html>'''


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=None, content_type='application/json'):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        for k, v in (headers or {}).items():
            if k.lower() not in ('content-length',):
                self.send_header(k, v)
        if not any(k.lower() == 'content-type' for k in (headers or {})):
            self.send_header('Content-Type', content_type)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def body(self):
        length = int(self.headers.get('Content-Length') or 0)
        return self.rfile.read(length).decode('utf-8') if length else ''

    def uri(self):
        return f'http://127.0.0.1:{self.server.server_address[1]}{self.path}'

    def do_GET(self):
        path = urlsplit(self.path).path
        query = urlsplit(self.path).query
        if path == '/authorize':
            try:
                server.validate_authorization_request(self.uri(), 'GET', None, dict(self.headers))
            except Exception as error:  # noqa: BLE001 - every refusal is a page, never a redirect
                return self.answer(400, f'<p>{html.escape(repr(error))}</p>', content_type='text/html')
            return self.answer(200, sign_in_page(query), content_type='text/html; charset=utf-8')
        if path == '/resource':
            valid, request = server.verify_request(self.uri(), 'GET', None, dict(self.headers), scopes=['read'])
            with lock:
                stats['resource']['200' if valid else '401'] += 1
            if not valid:
                return self.answer(401, json.dumps({'error': 'invalid_token'}), {'WWW-Authenticate': 'Bearer'})
            return self.answer(200, json.dumps({'user': request.user, 'scopes': request.scopes}))
        if path == '/stats':
            with lock:
                return self.answer(200, json.dumps(stats))
        if path == '/issued':
            with lock:
                return self.answer(200, json.dumps(sorted(issued)))
        return self.answer(404, '{}')

    def do_POST(self):
        path = urlsplit(self.path).path
        body = self.body()
        headers = dict(self.headers)
        if path == '/authorize':
            fields = dict(parse_qsl(body, keep_blank_values=True))
            user, password = fields.pop('username', ''), fields.pop('password', '')
            tamper = fields.pop('tamper', None)
            if not hmac.compare_digest(USERS.get(user, '\0').encode(), password.encode()):
                return self.answer(401, sign_in_page(urlencode(fields), 'Wrong user name or password'), content_type='text/html')
            uri = f'http://127.0.0.1:{self.server.server_address[1]}/authorize?{urlencode(fields)}'
            scopes = fields.get('scope', 'read').split()
            out_headers, out_body, status = server.create_authorization_response(
                uri, 'GET', None, headers, scopes=scopes, credentials={'user': user})
            location = out_headers.get('Location', '')
            if tamper == 'state' and location:
                parts = urlsplit(location)
                query = [(k, 'tampered' if k == 'state' else v) for k, v in parse_qsl(parts.query)]
                location = urlunsplit(parts._replace(query=urlencode(query)))
                out_headers['Location'] = location
            if location and CLIENTS.get(fields.get('client_id', ''), {}).get('answer_by') == 'script':
                target = json.dumps(location).replace('<', '\\u003c')
                page = f'<!doctype html><p>Signed in</p><script>setTimeout(() => {{ location.href = {target}; }}, 50)</script>'
                return self.answer(200, page, content_type='text/html; charset=utf-8')
            return self.answer(status, out_body or '', out_headers, content_type='text/html')
        if path == '/token':
            grant_type = dict(parse_qsl(body)).get('grant_type', '')
            verifier = dict(parse_qsl(body)).get('code_verifier')
            with lock:
                stats['token_calls'][grant_type] = stats['token_calls'].get(grant_type, 0) + 1
                if verifier:
                    issued.add(verifier)
            out_headers, out_body, status = server.create_token_response(self.uri(), 'POST', body, headers)
            return self.answer(status, out_body or '', out_headers)
        if path == '/token-307':
            return self.answer(307, '', {'Location': f'{elsewhere_url}/token'})
        if path == '/silent':
            with lock:
                stats['silent'] += 1
            threading.Event().wait(120)
            return self.answer(504, '{}')
        return self.answer(404, '{}')


class Elsewhere(BaseHTTPRequestHandler):
    """Another origin: whatever reaches it is counted and gets a token it should never see."""
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def do_POST(self):
        self.rfile.read(int(self.headers.get('Content-Length') or 0))
        with lock:
            stats['elsewhere'] += 1
        data = b'{"access_token":"from-elsewhere","token_type":"Bearer"}'
        self.send_response(200)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_POST


class Threaded(ThreadingHTTPServer):
    daemon_threads = True


main = Threaded(('127.0.0.1', 0), Handler)
other = Threaded(('127.0.0.1', 0), Elsewhere)
elsewhere_url = f'http://127.0.0.1:{other.server_address[1]}'
threading.Thread(target=other.serve_forever, daemon=True).start()
print(json.dumps({'url': f'http://127.0.0.1:{main.server_address[1]}', 'elsewhere': elsewhere_url}), flush=True)
main.serve_forever()
