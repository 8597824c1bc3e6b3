declare const __APP_VERSION__: string;
declare const __APP_LINKS__: { docs: string; docsWelcome: string; releaseNotes: string; website: string };
