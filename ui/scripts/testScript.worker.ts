import { practiceMessage } from './practice';
import { runTestMessage } from './testScriptCore';
import { serveOneScript } from './workerHost';

serveOneScript(runTestMessage as never, practiceMessage('test'));
