// Records shared by every page subsystem. The store holds them; everything else imports them from here.

export const HttpMethodValues = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS'] as const;
export type HttpMethod = (typeof HttpMethodValues)[number];

export const DEFAULT_WORKSPACE_ID = 'ws-default';
export const DEFAULT_WORKSPACE_NAME = 'Default Workspace';

// ---------------------------------------------------------------- workspaces

export type GitSyncInterval = 'change' | '5m' | '10m' | '30m';

export interface GitConfig {
  enabled: boolean;
  localRepoPath: string;
  remoteUrl: string;
  branch: string;
  gitPath: string;
  /** Milliseconds since 1970 of the last export or import. */
  lastSync: number;
  syncInterval: GitSyncInterval;
}

export interface Workspace {
  id: string;
  name: string;
  description?: string;
  locked?: boolean;
  gitConfig?: GitConfig;
}

// ------------------------------------------------------------------ requests

export interface KeyValue {
  id: string;
  key: string;
  value: string;
  enabled: boolean;
  description?: string;
  type?: string;
  required?: boolean;
  deprecated?: boolean;
}

export type RawBodySubType = 'text' | 'json' | 'html' | 'xml';

export type RequestBodyType = 'none' | 'raw' | 'form-data' | 'x-www-form-urlencoded' | 'binary' | 'graphql';

export interface NoneBody {
  type: 'none';
}
export interface RawBody {
  type: 'raw';
  subType: RawBodySubType;
  content: string;
}
export interface FormDataBody {
  type: 'form-data';
  pairs: KeyValue[];
}
export interface UrlEncodedBody {
  type: 'x-www-form-urlencoded';
  pairs: KeyValue[];
}
export interface BinaryBody {
  type: 'binary';
  fileName?: string;
  /** Standard base64 of the file's bytes. */
  dataBase64?: string;
}
export interface GraphQLBody {
  type: 'graphql';
  query: string;
  /** JSON text. */
  variables: string;
  operationName?: string;
}

export type RequestBody = NoneBody | RawBody | FormDataBody | UrlEncodedBody | BinaryBody | GraphQLBody;
export type FormBody = FormDataBody | UrlEncodedBody;

export type AuthType = 'none' | 'inherit' | 'basic' | 'bearer' | 'apikey' | 'oauth1' | 'oauth2';

export interface BasicAuth {
  username: string;
  password: string;
}
export interface BearerAuth {
  token: string;
}
export interface ApiKeyAuth {
  key: string;
  value: string;
  addTo: 'header' | 'query';
}
export interface OAuth1Auth {
  consumerKey: string;
  consumerSecret: string;
  accessToken: string;
  tokenSecret: string;
  signatureMethod: string;
}
export interface OAuth2Auth {
  accessToken: string;
  tokenType?: string;
  headerPrefix?: string;
}

export type OAuth2GrantType =
  | 'authorization_code'
  | 'authorization_code_pkce'
  | 'client_credentials'
  | 'password'
  | 'implicit';

export type OAuth2ClientAuthentication = 'basic_auth_header' | 'credentials_in_body';

/** OAuth 2.0 configuration kept in `auth.oauth2Config` of requests and collections. */
export interface OAuth2Config {
  grantType: OAuth2GrantType;
  clientId: string;
  clientSecret?: string;
  authorizationUrl?: string;
  tokenUrl?: string;
  redirectUri?: string;
  scope?: string;
  state?: string;
  accessToken?: string;
  refreshToken?: string;
  tokenType?: string;
  headerPrefix?: string;
  audience?: string;
  clientAuthentication?: OAuth2ClientAuthentication;
  tokenName?: string;
  username?: string;
  password?: string;
  codeVerifier?: string;
  codeChallengeMethod?: 'S256' | 'plain';
  /** Seconds, from the last token response. */
  expiresIn?: number;
  /** Milliseconds since 1970. */
  expiresAt?: number;
}

export interface Auth {
  type: AuthType;
  basic?: BasicAuth;
  bearer?: BearerAuth;
  apikey?: ApiKeyAuth;
  oauth1?: OAuth1Auth;
  oauth2?: OAuth2Auth;
  oauth2Config?: OAuth2Config;
}

export type RequestType = 'rest' | 'graphql';

export interface Request {
  id: string;
  name: string;
  method: HttpMethod;
  url: string;
  params: KeyValue[];
  pathParams?: KeyValue[];
  headers: KeyValue[];
  body: RequestBody;
  auth?: Auth;
  /** Absent means "rest". */
  requestType?: RequestType;
  preRequestScript?: string;
  testScript?: string;
  description?: string;
  examples?: ResponseExample[];
  /** Header name to value, filled when the request is sent. */
  autoHeaders?: Record<string, string>;
  updatedAt?: number;
}

export interface Folder {
  id: string;
  name: string;
  description?: string;
  folders: Folder[];
  requests: Request[];
}

export interface Collection {
  id: string;
  name: string;
  workspaceId: string;
  description?: string;
  requests: Request[];
  folders: Folder[];
  auth?: Auth | null;
  variables?: Variable[] | null;
  isFavorite?: boolean;
  updatedAt?: number;
}

// ------------------------------------------------------------------ responses

export type ResponseHeaders = Record<string, string | string[]>;

export interface Base64Body {
  type: 'base64';
  data: string;
}

/** A body above 10 MiB stays in the artifact store; the response carries its reference. */
export interface TruncatedBody {
  truncated: true;
  /** Lower-case hex SHA-256 of the content. */
  artifactId: string;
  fullSize: number;
  preview?: string;
}

/** Failure responses made by the page carry a message (and sometimes a cause). */
export interface MessageBody {
  message: string;
  cause?: string;
}

export type ResponseBody = string | Base64Body | TruncatedBody | MessageBody | unknown;

export interface ResponseSizes {
  request: { headers: number; body: number };
  response: { headers: number; body: number };
}

export interface ResponseTiming {
  ttfbMs: number;
  downloadMs: number;
  totalMs: number;
  dnsMs?: number;
  tcpMs?: number;
  tlsMs?: number;
}

export interface SocketAddress {
  address: string;
  port: number;
  family?: 'IPv4' | 'IPv6';
}

export interface CertificateName {
  commonName?: string;
  organization?: string;
  organizationalUnit?: string;
  locality?: string;
  stateOrProvince?: string;
  country?: string;
}

export interface PeerCertificate {
  subject: CertificateName & { alternativeNames?: string };
  issuer: CertificateName;
  validFrom?: string;
  validTo?: string;
  fingerprint?: string;
  serialNumber?: string;
}

export interface TlsInfo {
  reused: boolean;
  authorized: boolean;
  authorizationError: string | null;
  ephemeralKeyInfo: Record<string, unknown>;
  protocol?: string;
  cipher?: { name: string; standardName: string; version: string };
  peerCertificate?: PeerCertificate;
}

export interface NetworkInfo {
  addresses: { remote: SocketAddress; local?: SocketAddress };
  tls?: TlsInfo;
}

export interface RedirectChainEntry {
  statusCode: number;
  redirectUrl: string;
}

export interface RedirectHop {
  url: string;
  statusCode: number;
  headers: ResponseHeaders;
}

export interface RedirectCookies {
  url: string;
  cookies: string[];
}

export interface TestCaseResult {
  name: string;
  passed: boolean;
  error?: string;
}

export type ExecutionDirective =
  | { type: 'setNextRequest'; nextRequestName: string }
  | { type: 'skipRequest' }
  | { type: 'abort' };

export interface PreRequestScriptResult {
  logs: string[];
  scriptError?: string;
  executionDirective?: ExecutionDirective;
}

export interface TestScriptResult extends PreRequestScriptResult {
  tests: TestCaseResult[];
}

/**
 * A response as the host answers it and a tab keeps it. Page-made failure
 * responses (status 0, "Timeout" or "Error") have only some of the fields.
 */
export interface ResponseRecord {
  ok?: boolean;
  requestId?: string;
  status: number;
  statusText: string;
  headers: ResponseHeaders;
  body: ResponseBody;
  size: number;
  time: number;
  protocolVersion?: string;
  finalUrl?: string;
  sizes?: ResponseSizes;
  timing?: ResponseTiming;
  network?: NetworkInfo;
  redirectChain?: RedirectChainEntry[];
  redirectHops?: RedirectHop[];
  redirectCookies?: RedirectCookies[];
  testResults?: TestScriptResult;
}

export interface ResponseExampleRequest {
  method: HttpMethod;
  url: string;
  resolvedUrl?: string;
  headers: KeyValue[] | Record<string, string>;
  params: KeyValue[];
  body: RequestBody | unknown;
}

export interface ResponseExample {
  id: string;
  name: string;
  request?: ResponseExampleRequest;
  response: Pick<ResponseRecord, 'status' | 'statusText' | 'time' | 'size' | 'headers' | 'body'> &
    Partial<ResponseRecord>;
  /** Milliseconds since 1970. */
  savedAt?: number;
}

// -------------------------------------------------------------- environments

export type VariableType = 'default' | 'secret';

export interface Variable {
  id: string;
  key: string;
  value: string;
  initialValue?: string;
  /** Absent is read as enabled; false means the resolver ignores it. */
  enabled?: boolean;
  type?: VariableType;
  description?: string;
}

export interface Environment {
  id: string;
  name: string;
  variables: Variable[];
  color?: string;
  /** Absent means shown in every workspace. */
  workspaceId?: string;
  updatedAt?: number;
}

// ------------------------------------------------------------------ settings

export interface ClientCertificate {
  id: string;
  domain: string;
  certPath?: string;
  keyPath?: string;
  pfxPath?: string;
  caPath?: string;
  passphrase?: string;
  enabled: boolean;
}

export type ResponseLayout = 'vertical' | 'horizontal';
export type SidebarTab = 'collections' | 'history' | 'collection-runner' | 'git' | 'environment';
export type RedactMode = 'mask' | 'hash';

export interface Settings {
  theme: string;
  requestTimeout: number;
  responseLayout: ResponseLayout;
  sidebarActiveTab: SidebarTab;
  sidebarOpenSections: Record<string, boolean>;
  alwaysDiscardUnsavedOnClose: boolean;
  useKeychainStore: boolean;
  sendNoCacheHeader: boolean;
  sendUuidTokenHeader: boolean;
  enableTraceLogging: boolean;
  redactSensitiveHeaders: boolean;
  redactMode: RedactMode;
  showHistoryTimestamp: boolean;
  followRedirectsDefault: boolean;
  maxRedirectsDefault: number;
  sslVerificationEnabled: boolean;
  clientCertificates: ClientCertificate[];
  editorFontFamily: string;
  editorFontSize: number;
  systemLightTheme?: string;
  systemDarkTheme?: string;
}

// ------------------------------------------------------------ history, logs

export interface HistoryItem extends Request {
  /** ISO 8601. */
  timestamp: string;
}

export type LogLevel = 'INFO' | 'TRACE' | 'ERROR' | 'WARN';

export interface LogRedirect {
  statusCode: number;
  url: string;
  cookieCount: number;
}

export interface LogEntry {
  id: string;
  timestamp: string;
  level: LogLevel;
  message: string;
  method?: string;
  url?: string;
  requestId?: string;
  requestHeaders?: Record<string, unknown>;
  requestBody?: string;
  statusCode?: number;
  statusText?: string;
  responseTime?: number;
  responseHeaders?: Record<string, unknown>;
  network?: NetworkInfo;
  redirects?: LogRedirect[];
  responseBody?: string;
  bodySize?: number;
}

// --------------------------------------------------------------------- vault

export interface VaultSecret {
  id: string;
  key: string;
  enabled: boolean;
  /** Comma-separated host names; "*." entries allow subdomains; empty allows any host. */
  allowedDomains: string;
  /** ISO 8601. */
  createdAt: string;
  /** ISO 8601; absent until the secret is first changed. */
  updatedAt?: string;
}

// ---------------------------------------------------------------------- tabs

export type RequestSubTab = 'params' | 'auth' | 'headers' | 'body' | 'scripts' | 'docs';

export interface Tab {
  /** New UUID; "example-" + example id for example tabs. */
  id: string;
  requestId?: string;
  name: string;
  request: Request;
  response: ResponseRecord | null;
  loading: boolean;
  error: string | null;
  isDirty: boolean;
  requestActiveSubTab: RequestSubTab;
  exampleId?: string;
  folderTabId?: string;
  folderTabCollectionId?: string;
}

export type KeyValueListType = 'params' | 'headers' | 'pathParams';

export type ResponseViewTab = string;
export type PdfMode = 'preview' | 'raw' | string;

export interface ResponseView {
  activeTab: ResponseViewTab;
  wrapLines: boolean;
  filterVisible: boolean;
  filterQuery: string;
  showSearch: boolean;
  pdfMode: PdfMode;
}

// -------------------------------------------------------------- slice states

export interface WorkspacesState {
  list: Workspace[];
  activeId: string;
}

export interface CollectionsState {
  collections: Collection[];
}

export interface EnvironmentsState {
  environments: Environment[];
  activeEnvironmentId: string | null;
  globalVariables: Variable[];
}

export type SettingsState = Settings;

export interface ConsoleState {
  logs: LogEntry[];
}

export interface HistoryState {
  requests: HistoryItem[];
}

export interface TabsState {
  tabsById: Record<string, Tab>;
  tabOrder: string[];
  activeTabId: string | null;
  previewTabId: string | null;
}

export interface ModalsState {
  isImportModalOpen: boolean;
  isEnvModalOpen: boolean;
  isSettingsModalOpen: boolean;
  isCookiesModalOpen: boolean;
  isVaultOpen: boolean;
  isGitOpen: boolean;
  isManageWorkspaceOpen: boolean;
}

export type ModalName = 'import' | 'env' | 'settings' | 'cookies' | 'vault' | 'git' | 'manage-workspace';

export interface VaultState {
  isUnlocked: boolean;
  hasVault: boolean;
  vaultKeyStored: boolean;
  vaultKeyHash: string | null;
  secrets: VaultSecret[];
}

/** The cookie jar's JSON form as the cookie-jar component writes and reads it. */
export interface SerializedCookie {
  key?: string;
  name?: string;
  value?: string;
  domain?: string;
  path?: string;
  expires?: string | { $date: string };
  maxAge?: number | string;
  secure?: boolean;
  httpOnly?: boolean;
  sameSite?: string;
  [bookkeeping: string]: unknown;
}

export interface SerializedCookieJar {
  cookies: SerializedCookie[];
  [field: string]: unknown;
}

export interface CookieJarState {
  jarJSON: SerializedCookieJar | null;
}

export interface ResponseViewStateSlice {
  byTabId: Record<string, ResponseView>;
  defaultWrapLines: boolean;
}

// -------------------------------------------------------------- host payload

/** The request as `send_request` receives it. */
export interface SendRequestPayload {
  method: string;
  url: string;
  headers: Record<string, string>;
  body?: string | { type: 'base64'; data: string; contentType: string } | unknown;
  requestId?: string;
  followRedirects?: boolean;
  maxRedirects?: number;
  sslVerificationEnabled?: boolean;
  clientCertificates?: ClientCertificate[];
  /** Stop at the first redirect off the request's origin and answer that 3xx. */
  sameOriginRedirectsOnly?: boolean;
}
